#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// GETPROCCOUNT: how many processes are running (an estimate, see getProcessesCount).
class GETPROCCOUNT_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETPROCCOUNT_Worker(QTcpSocket* socket);

public slots:
    void process();
    uint getProcessesCount();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, uint processesCount, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
};
