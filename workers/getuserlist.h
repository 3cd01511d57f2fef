#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// The account names of `getent passwd` output, in output order, each once.
QStringList parsePasswdNames(const QString& output);

// GETUSERLIST: every account of the host's name service, system accounts included.
class GETUSERLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETUSERLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getUsers(QStringList& list);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QStringList users, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList users;
};
