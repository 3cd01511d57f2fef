#include "workers/runapp.h"

#include "workers/toolrunner.h"

#include <QFileInfo>

QStringList applicationArguments(const QString& arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

int runAppOutcome(const ToolRun& run)
{
    switch (run.failure) {
    case ToolRun::NotStarted:
        return RunAppNotStarted;
    case ToolRun::TimedOut:
        return RunAppTimedOut;
    case ToolRun::Crashed:
        return RunAppCrashed;
    case ToolRun::NoFailure:
        break;
    }
    return RunAppExited;
}

int runAppTimeoutMs(const QString& field)
{
    bool ok = false;
    const int timeoutMs = field.toInt(&ok);
    return ok && timeoutMs >= 0 ? timeoutMs : 10000;
}

RUNAPP_Worker::RUNAPP_Worker(QTcpSocket* socket, const QString& application, const QString& arguments,
                             int timeoutMs)
    : QObject(nullptr), socket(socket), application(application), arguments(arguments), timeoutMs(timeoutMs)
{
}

void RUNAPP_Worker::process()
{
    code = 0;
    error.clear();
    const int outcome = runApplication(application, arguments, true, true, timeoutMs);
    emit finished(socket, code, outcome, error);
}

int RUNAPP_Worker::runApplication(QString application, QString arguments, bool checkExists, bool, int timeoutMs)
{
    // A bare name counts as missing unless it names a file in the working directory: the console
    // sends paths.
    if (checkExists && !QFileInfo::exists(application))
        return RunAppMissing;
    ToolCommand command = ToolCommand::tool(application, applicationArguments(arguments));
    command.finishWithin(timeoutMs);
    // The exit code reaches finishedProcess, so it is in `code` whatever the outcome.
    const ToolRun run = runTool(this, command, LOG_PLACE("RUNAPP", "workers/runapp"));
    error = run.failureText;
    return runAppOutcome(run);
}

void RUNAPP_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
