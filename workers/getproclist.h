#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// GETPROCLIST: the command name of every running process, in ps order.
class GETPROCLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETPROCLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getProcesses(QStringList& list);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QStringList processes, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList processes;
};
