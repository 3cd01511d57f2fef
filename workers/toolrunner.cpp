#include "workers/toolrunner.h"

#include "general.h"
#include "workers/childprocess.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

extern char** environ;

namespace {

// The environment the tools inherit, when the agent's own differs from it (see keepFromTools).
QByteArrayList toolEnvironment;
bool hasToolEnvironment = false;

// The open-file limit the agent started with, restored in its tools (see raiseOpenFileLimit).
rlimit inheritedFileLimit = {0, 0};
bool fileLimitRaised = false;

// Process groups of the tools running now, for endAllTools; once it has run, every tool that
// still manages to start is ended at once.
QMutex runningLock;
QSet<qint64> runningGroups;
bool toolsEnded = false;

struct RunningGroup
{
    qint64 group;
    explicit RunningGroup(qint64 pid) : group(pid)
    {
        QMutexLocker lock(&runningLock);
        runningGroups.insert(group);
        if (toolsEnded && group > 0)
            ::kill(-pid_t(group), SIGKILL);
    }
    ~RunningGroup()
    {
        QMutexLocker lock(&runningLock);
        runningGroups.remove(group);
    }
};

QString runnerText(const char* text)
{
    return QCoreApplication::translate("ToolRunner", text);
}

QByteArrayList currentEnvironment()
{
    QByteArrayList variables;
    for (char** variable = environ; variable && *variable; ++variable)
        variables.append(QByteArray(*variable));
    return variables;
}

// The child's whole environment: the agent's (less what it keeps for itself), and the command's
// own variables on top.
QByteArrayList environmentFor(const ToolCommand& command)
{
    QByteArrayList variables = hasToolEnvironment ? toolEnvironment : currentEnvironment();
    for (const auto& extra : command.extraEnvironment) {
        const QByteArray name = extra.first.toLocal8Bit();
        variables.erase(std::remove_if(variables.begin(), variables.end(),
                                       [&](const QByteArray& variable) {
                                           return variable.startsWith(name + '=');
                                       }),
                        variables.end());
        variables.append(name + '=' + extra.second.toLocal8Bit());
    }
    return variables;
}

// A worker's finishedProcess slot hears of every end of its tool, as Qt's process class tells it:
// the exit status, or the signal's number when it was killed.
void tellWorker(QObject* worker, const ChildProcess& child)
{
    if (!worker || worker->metaObject()->indexOfSlot("finishedProcess(int,QProcess::ExitStatus)") < 0)
        return;
    QMetaObject::invokeMethod(worker, "finishedProcess", Qt::DirectConnection, Q_ARG(int, child.exitCode()),
                              Q_ARG(QProcess::ExitStatus, child.crashed() ? QProcess::CrashExit : QProcess::NormalExit));
}

} // namespace

void logAt(const LogPlace& place, const QString& text)
{
    eventToLog(text, place.command, place.function, place.file, place.line);
}

ToolCommand ToolCommand::tool(const QString& program, const QStringList& arguments)
{
    ToolCommand command;
    command.program = program;
    command.arguments = arguments;
    return command;
}

ToolCommand ToolCommand::shell(const QString& pipeline)
{
    return tool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline});
}

ToolCommand ToolCommand::commandString(const QString& command)
{
    ToolCommand result;
    result.program = command;
    result.isCommandString = true;
    return result;
}

ToolCommand& ToolCommand::finishWithin(int ms)
{
    finishTimeoutMs = ms;
    return *this;
}

ToolCommand& ToolCommand::withEnvironment(const QString& name, const QString& value)
{
    extraEnvironment.append(qMakePair(name, value));
    return *this;
}

QStringList ToolCommand::commandLine() const
{
    // Split at spaces, honouring double quotes, as Qt does for a one-string command.
    if (isCommandString)
        return QProcess::splitCommand(program);
    return QStringList{program} + arguments;
}

QString ToolRun::text() const
{
    return textUpToNul(output);
}

QString textUpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

void keepFromTools(const QString& name)
{
    const QByteArray prefix = name.toLocal8Bit() + '=';
    toolEnvironment = currentEnvironment();
    toolEnvironment.erase(std::remove_if(toolEnvironment.begin(), toolEnvironment.end(),
                                         [&](const QByteArray& variable) { return variable.startsWith(prefix); }),
                          toolEnvironment.end());
    hasToolEnvironment = true;
}

void raiseOpenFileLimit()
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    inheritedFileLimit = limit;
    limit.rlim_cur = limit.rlim_max;
    fileLimitRaised = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

void endAllTools()
{
    QMutexLocker lock(&runningLock);
    toolsEnded = true;
    for (const qint64 group : qAsConst(runningGroups))
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
}

QString exitCodeError(int exitCode)
{
    return runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Process completed with error: %1")).arg(exitCode);
}

ToolRun runTool(QObject* worker, const ToolCommand& command, const LogPlace& place)
{
    ToolRun run;
    ChildProcess child;
    const bool started =
        child.start(command.commandLine(), environmentFor(command), fileLimitRaised ? &inheritedFileLimit : nullptr);
    RunningGroup running(started ? child.pid() : 0);
    if (!started) {
        run.failure = ToolRun::NotStarted;
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Failed to start process"));
    } else if (!child.waitForExit(command.finishTimeoutMs)) {
        child.killGroup();
        tellWorker(worker, child);
        run.failure = ToolRun::TimedOut;
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Process completed with error or timed out"));
    } else if (child.crashed()) {
        tellWorker(worker, child);
        run.failure = ToolRun::Crashed;
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Process ended unexpectedly"));
    } else {
        tellWorker(worker, child);
        run.ended = true;
        run.exitCode = child.exitCode();
        run.output = std::move(child.output);
        run.errorOutput = std::move(child.errorOutput);
        if (global::debugMode)
            logAt(place, QCoreApplication::translate("ToolRunner", "The result of executing command:%1%2")
                             .arg(QStringLiteral("\n"), run.text()));
    }
    return run;
}
