#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// SVCOPER: starts, stops or restarts one service through the host's service manager; the result is
// the tool's exit status.
class SVCOPER_Worker : public QObject
{
    Q_OBJECT
public:
    SVCOPER_Worker(QTcpSocket* socket, const QString& service, unsigned int operation);

public slots:
    void process();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    int getServiceSystemType();
    int operateService(QString& service, unsigned int operation);

signals:
    void finished(QTcpSocket* socket, int result, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString service;
    quint32 operation;
    int serviceSystemType = -1;
};
