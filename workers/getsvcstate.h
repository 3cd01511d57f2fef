#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// GETSVCSTATE: whether one service runs (4) or not (1), from the exit status of the host's service
// manager.
class GETSVCSTATE_Worker : public QObject
{
    Q_OBJECT
public:
    GETSVCSTATE_Worker(QTcpSocket* socket, const QString& service);

public slots:
    void process();
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    int getServiceSystemType();
    int getServiceState(QString& service);

signals:
    void finished(QTcpSocket* socket, int serviceState, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString service;
    int serviceSystemType = -1;
};
