#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// The systemd unit list, as one command string: the shell receives "-c" and the pipeline with the
// quotes around not-found consumed by the splitting.
extern const QString SystemdServiceListCommand;

// Service names from `service --status-all`, in output order.
QStringList parseSysVServiceList(const QString& output);
// Service names from the systemd unit list, in output order, ".service" taken off.
QStringList parseSystemdServiceList(const QString& output);
// Each name once (first occurrence kept), sorted by character code: upper case before lower case.
QStringList mergedServiceNames(QStringList names);

// GETSVCLIST: the services of both the SysV-style and the systemd service manager, merged.
class GETSVCLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETSVCLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getServices_Systemd(QStringList& list);
    void getServices_SysV(QStringList& list);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QStringList services, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList services;
};
