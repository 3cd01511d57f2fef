#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// GETWORKTIME: seconds since the host booted.
class GETWORKTIME_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETWORKTIME_Worker(QTcpSocket* socket);

public slots:
    void process();
    uint getWorkTime();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, uint worktime, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
};
