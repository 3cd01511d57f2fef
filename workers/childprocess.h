// A tool's process: started in a process group of its own, its standard output and error read
// until it ends or its time runs out.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <sys/resource.h>
#include <sys/types.h>

class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed with its group and reaped.
    ~ChildProcess();

    // Starts the program (the first word; looked up on PATH when it holds no "/") with the other
    // words as its arguments and `environment` ("NAME=value" each) as its whole environment. Its
    // standard input reads as empty. `fileLimit`, when given, is the open-file limit it starts with.
    // False when it could not be started; startError() then says why.
    bool start(const QStringList& commandLine, const QByteArrayList& environment, const rlimit* fileLimit);
    int startError() const { return startErrno; }
    pid_t pid() const { return childPid; }

    // Reads what the child writes until it has ended, at most `ms` milliseconds (no limit when
    // negative). False when the time ran out first.
    bool waitForExit(int ms);
    // Kills the whole group and reaps the child.
    void killGroup();

    bool crashed() const { return killedBySignal != 0; }
    // The exit status of a normal end, or the number of the signal that ended it.
    int exitCode() const { return crashed() ? killedBySignal : exitStatus; }

    QByteArray output;
    QByteArray errorOutput;

private:
    void readAvailable(int& fd, QByteArray& into);
    bool reap(bool block);
    void closeDescriptors();

    pid_t childPid = -1;
    bool reaped = false;
    int startErrno = 0;
    int exitStatus = 0;
    int killedBySignal = 0;
    int outputFd = -1;
    int errorFd = -1;
    int exitFd = -1;  // readable once the child has ended (a pidfd), when the kernel has them
};
