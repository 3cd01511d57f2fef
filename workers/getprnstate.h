#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The value of the option `key` in the output of `lpoptions -p PRINTER`. Options are separated by
// blanks outside quotes; a value may be quoted with ' or " and a backslash escapes the character
// after it, so a blank or "key=" inside a quoted value belongs to that value. False when no option
// has that key with a "=" after it.
bool lpoptionsValue(const QString& output, const QString& key, QString& value);

// The console's printer state for the print system's printer-state: 3 idle, 4 printing, 5 stopped
// (reported as 6); 1 for any other value.
int printerStateFromValue(int value);

// The console's printer state from the lpoptions output: 1 when printer-state is missing or its
// value is no number.
int printerStateFromOptions(const QString& output);

// GETPRNSTATE: the state of one print queue, from its printer-state option.
class GETPRNSTATE_Worker : public QObject
{
    Q_OBJECT
public:
    GETPRNSTATE_Worker(QTcpSocket* socket, const QString& printer);

public slots:
    void process();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    int getPrinterState(QString& printer);

signals:
    void finished(QTcpSocket* socket, int printerState, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString printer;
};
