#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// The printer listing, as one command string: the shell receives "-c" and the pipeline that prints
// the second word of every line of `lpstat -p`.
extern const QString PrinterListCommand;

// The queue names the pipeline printed, one a line, trimmed, in output order.
QStringList parsePrinterList(const QString& output);

// GETPRRNLIST: the print queues the host's print system knows.
class GETPRRNLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETPRRNLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getPrinters(QStringList& list);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QStringList printers, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList printers;
};
