// The one way a worker runs an external tool: start, wait, capture, report.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

// Where a worker's log lines come from (command word, function signature, source file, line).
struct LogPlace
{
    const char* command;
    const char* function;
    const char* file;
    int line;
};
#define LOG_PLACE(command, file) LogPlace{command, Q_FUNC_INFO, file, __LINE__}

void logAt(const LogPlace& place, const QString& text);

struct ToolCommand
{
    QString program;
    QStringList arguments;
    // One command string that Qt splits at spaces (honouring double quotes) instead of a program
    // and its arguments.
    bool isCommandString = false;
    // Kept for the callers' sake: a tool is started, or fails to, at once.
    int startTimeoutMs = 30000;
    int finishTimeoutMs = 30000;
    // Variables set in the child on top of the agent's environment: for a secret that must stay off
    // the command line, which every local user can read.
    QList<QPair<QString, QString>> extraEnvironment;

    static ToolCommand tool(const QString& program, const QStringList& arguments);
    // A pipeline for "/bin/sh -c", passed to the shell unchanged.
    static ToolCommand shell(const QString& pipeline);
    static ToolCommand commandString(const QString& command);
    ToolCommand& finishWithin(int ms);
    ToolCommand& withEnvironment(const QString& name, const QString& value);
    // The program first, then its arguments, as the runner starts them: a command string split at
    // spaces, double quotes grouping words and being dropped.
    QStringList commandLine() const;
};

struct ToolRun
{
    // False when the tool did not start, did not finish in time or crashed; failureText says which.
    bool ended = false;
    QString failureText;
    // Which of the three failures it was, for workers that report each one by a value of their own.
    enum Failure { NoFailure, NotStarted, TimedOut, Crashed };
    Failure failure = NoFailure;
    int exitCode = 0;
    QByteArray output;
    QByteArray errorOutput;

    // Standard output as UTF-8, cut at the first NUL byte.
    QString text() const;
};

// Runs the tool for `worker`: started with vfork and exec in a process group of its own (no copy
// of the agent's memory per tool), its standard input empty, its output read until it ends or its
// time runs out, when the whole group is killed. When the worker has a
// finishedProcess(int,QProcess::ExitStatus) slot it hears of the end as from Qt's process class (the
// exit status, or the signal's number), so the worker stores the exit code as its result code. The
// child inherits the agent's environment, with the command's extraEnvironment on top. In debug mode
// the output is logged at `place`.
ToolRun runTool(QObject* worker, const ToolCommand& command, const LogPlace& place);

// Kills every tool still running (each with its whole process group): used at shutdown, so that
// no worker thread is left waiting on a child. A tool that starts after this call is ended as soon
// as it has started.
void endAllTools();

// A variable the agent sets for itself only: the tools get the environment as it was before.
// Called once at start-up, before any worker thread runs.
void keepFromTools(const QString& name);

// Raises the agent's limit of open files to the hard limit (a thousand console connections plus the
// pipes of running tools pass the usual soft limit of 1024); the tools still start with the limit
// the agent was given, as programs that loop over every possible descriptor expect.
void raiseOpenFileLimit();

// "Process completed with error: %1" for tools whose non-zero exit means failure.
QString exitCodeError(int exitCode);

// Bytes as UTF-8 text, cut at the first NUL byte.
QString textUpToNul(const QByteArray& bytes);
