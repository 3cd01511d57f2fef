#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The `shutdown` command line for a selector: 0 reboot now, 1 power off now, 2 only warn the
// logged-in users of a reboot in a minute, 3 and above power off now.
QString turnOffCommand(uint selector);

// TURNOFF: reboots or powers off the host, or warns its users, through the system `shutdown`.
class TURNOFF_Worker : public QObject
{
    Q_OBJECT
public:
    TURNOFF_Worker(QTcpSocket* socket, unsigned int selector);

public slots:
    void process();
    // The exit code of shutdown, or -1 when it did not run to an end.
    int doOperation(uint selector);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, int result, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    uint selector;
};
