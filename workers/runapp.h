#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;
struct ToolRun;

// How a RUNAPP run ended, the first field of its reply.
enum RunAppOutcome {
    RunAppExited = 0,      // ran and exited; its exit code goes in the second field
    RunAppNotStarted = 1,
    RunAppMissing = 2,     // no file at the path: nothing was started
    RunAppTimedOut = 3,    // ended, with every process it started, once past its time-out
    RunAppCrashed = 4,
};

// The console's argument string split at every single space: two spaces give an empty argument
// between them, and an empty string gives one empty argument.
QStringList applicationArguments(const QString& arguments);

// The outcome of a run that was started.
int runAppOutcome(const ToolRun& run);

// A request's time-out field in milliseconds. One that is no number, or negative (which would
// mean waiting for ever), gives 10000.
int runAppTimeoutMs(const QString& field);

// RUNAPP: runs a program file with the console's arguments and waits for it within a time-out.
class RUNAPP_Worker : public QObject
{
    Q_OBJECT
public:
    RUNAPP_Worker(QTcpSocket* socket, const QString& application, const QString& arguments, int timeoutMs);

public slots:
    void process();
    // Returns the outcome. Every run is waited for within the time-out, whatever `wait` says:
    // a program left running unwatched would outlive its time-out.
    int runApplication(QString application, QString arguments, bool checkExists, bool wait, int timeoutMs);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, int exitCode, int result, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString application;
    QString arguments;
    int timeoutMs;
};
