#include "workers/toolrunner.h"

#include "general.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>

#include <csignal>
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
    void setupChildProcess() override { ::setpgid(0, 0); }
QT_WARNING_POP
};

// Process groups of the tools running now, for endAllTools.
QMutex runningLock;
QSet<qint64> runningGroups;

struct RunningGroup
{
    qint64 group;
    explicit RunningGroup(qint64 pid) : group(pid)
    {
        QMutexLocker lock(&runningLock);
        runningGroups.insert(group);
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

void endAllTools()
{
    QMutexLocker lock(&runningLock);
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

    QStringList words = command.commandLine();
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    process->start(program, words, QIODevice::ReadWrite);

    const bool started = process->waitForStarted(command.startTimeoutMs);
    RunningGroup running(started ? process->processId() : 0);
    if (!started) {
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Failed to start process"));
    } else if (!process->waitForFinished(command.finishTimeoutMs)) {
        process->killGroup();
        process->waitForFinished(5000);
        run.failureText = runnerText(QT_TRANSLATE_NOOP("ToolRunner", "Process completed with error or timed out"));
    } else if (process->exitStatus() == QProcess::CrashExit) {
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
