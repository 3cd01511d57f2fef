#include "workers/toolrunner.h"

#include "general.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Puts the child in a process group of its own, so that a timed-out pipeline can be ended with
// every process it started, not just the shell.
class GroupedProcess : public QProcess
{
public:
    using QProcess::QProcess;

    void killGroup()
    {
        const qint64 child = processId();
        if (child > 0)
            ::kill(-pid_t(child), SIGKILL);
        kill();
    }

protected:
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    void setupChildProcess() override;
QT_WARNING_POP
};

// The environment the tools inherit, when the agent's own differs from it (see keepFromTools).
QProcessEnvironment toolEnvironment;
bool hasToolEnvironment = false;

// The open-file limit the agent started with, restored in its tools (see raiseOpenFileLimit).
rlimit inheritedFileLimit = {0, 0};
bool fileLimitRaised = false;

void GroupedProcess::setupChildProcess()
{
    ::setpgid(0, 0);
    if (fileLimitRaised)
        ::setrlimit(RLIMIT_NOFILE, &inheritedFileLimit);
}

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
    toolEnvironment = QProcessEnvironment::systemEnvironment();
    toolEnvironment.remove(name);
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
    auto* process = new GroupedProcess(worker);
    if (worker && worker->metaObject()->indexOfSlot("finishedProcess(int,QProcess::ExitStatus)") >= 0)
        QObject::connect(process, SIGNAL(finished(int, QProcess::ExitStatus)), worker,
                         SLOT(finishedProcess(int, QProcess::ExitStatus)));
    if (!command.extraEnvironment.isEmpty() || hasToolEnvironment) {
        QProcessEnvironment environment =
            hasToolEnvironment ? toolEnvironment : QProcessEnvironment::systemEnvironment();
        for (const auto& variable : command.extraEnvironment)
            environment.insert(variable.first, variable.second);
        process->setProcessEnvironment(environment);
    }

    QStringList words = command.commandLine();
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    process->start(program, words, QIODevice::ReadWrite);

    const bool started = process->waitForStarted(command.startTimeoutMs);
    RunningGroup running(started ? process->processId() : 0);
    if (!started) {
        run.failure = ToolRun::NotStarted;
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Failed to start process"));
    } else if (!process->waitForFinished(command.finishTimeoutMs)) {
        process->killGroup();
        process->waitForFinished(5000);
        run.failure = ToolRun::TimedOut;
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Process completed with error or timed out"));
    } else if (process->exitStatus() == QProcess::CrashExit) {
        run.failure = ToolRun::Crashed;
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Process ended unexpectedly"));
    } else {
        run.ended = true;
        run.exitCode = process->exitCode();
        run.output = process->readAllStandardOutput();
        run.errorOutput = process->readAllStandardError();
        if (global::debugMode)
            logAt(place, QCoreApplication::translate("ToolRunner", "The result of executing command:%1%2")
                             .arg(QStringLiteral("\n"), run.text()));
    }
    delete process;
    return run;
}
