#include "workers/childprocess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// What one tool may leave in the agent's memory: past it, output is read and dropped, so that a
// script printing without end cannot fill the agent's memory before its time-out.
constexpr int OutputLimit = 64 * 1024 * 1024;

qint64 monotonicMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Descriptors 0 to 2 may be closed in the agent (a supervisor can start it so): the pipes handed
// to the child must not land there, or putting them in place would undo one another.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool makePipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    ends[0] = aboveStandardStreams(ends[0]);
    ends[1] = aboveStandardStreams(ends[1]);
    return ends[0] >= 0 && ends[1] >= 0;
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The program as the agent's own PATH finds it, as a shell would.
QByteArray findProgram(const QByteArray& program)
{
    if (program.isEmpty() || program.contains('/'))
        return program;
    const char* path = ::getenv("PATH");
    const QByteArrayList folders = QByteArray(path ? path : "/usr/local/bin:/usr/bin:/bin").split(':');
    for (const QByteArray& folder : folders) {
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + program;
        struct stat info = {};
        if (::stat(candidate.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return QByteArray();
}

std::vector<char*> pointersTo(const QByteArrayList& list)
{
    std::vector<char*> pointers;
    pointers.reserve(size_t(list.size()) + 1);
    for (const QByteArray& item : list)
        pointers.push_back(const_cast<char*>(item.constData()));
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the child needs, made ready by the agent: between vfork and exec the child shares the
// agent's memory and may only make system calls.
struct ChildPlan
{
    const char* path;
    char* const* argv;
    char* const* envp;
    int input;
    int output;
    int error;
    int report;  // where an exec that fails writes its errno
    const rlimit* fileLimit;
    sigset_t mask;
};

[[noreturn]] void becomeTool(const ChildPlan& plan)
{
    // The agent's handlers and ignored signals are not the tool's.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current = {};
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0)
            continue;
        if (current.sa_handler != SIG_DFL) {
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            ::sigaction(signal, &standard, nullptr);
        }
    }
    // A group of its own, so that a timed-out pipeline can be ended with everything it started.
    ::setpgid(0, 0);
    if (plan.fileLimit)
        ::setrlimit(RLIMIT_NOFILE, plan.fileLimit);
    if (::dup2(plan.input, 0) >= 0 && ::dup2(plan.output, 1) >= 0 && ::dup2(plan.error, 2) >= 0) {
        ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
        ::execve(plan.path, plan.argv, plan.envp);
    }
    const int failure = errno;
    const ssize_t told = ::write(plan.report, &failure, sizeof failure);
    (void)told;
    ::_exit(127);
}

#if defined(__SANITIZE_ADDRESS__)
#define HOSTALYX_PLAIN_FORK
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTALYX_PLAIN_FORK
#endif
#endif

pid_t startChild(const ChildPlan& plan)
{
#ifdef HOSTALYX_PLAIN_FORK
    // The sanitizers keep state in memory a vfork child would share: a plain fork for them.
    const pid_t pid = ::fork();
#else
    // vfork: the agent's memory is not copied for a child that only sets itself up and execs.
    const pid_t pid = ::vfork();
#endif
    if (pid == 0)
        becomeTool(plan);
    return pid;
}

int openExitDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    Q_UNUSED(pid)
    return -1;
#endif
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (childPid > 0 && !reaped)
        killGroup();
    closeDescriptors();
}

bool ChildProcess::start(const QStringList& commandLine, const QByteArrayList& environment, const rlimit* fileLimit)
{
    QByteArrayList words;
    for (const QString& word : commandLine)
        words.append(QFile::encodeName(word));
    const QByteArray path = words.isEmpty() ? QByteArray() : findProgram(words.first());
    if (path.isEmpty()) {
        startErrno = ENOENT;
        return false;
    }
    const std::vector<char*> argv = pointersTo(words);
    const std::vector<char*> envp = pointersTo(environment);

    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1}, report[2] = {-1, -1};
    if (!makePipe(input) || !makePipe(output) || !makePipe(error) || !makePipe(report)) {
        startErrno = errno;
        for (int* ends : {input, output, error, report}) {
            closeIfOpen(ends[0]);
            closeIfOpen(ends[1]);
        }
        return false;
    }

    ChildPlan plan{path.constData(), argv.data(), envp.data(), input[0], output[1], error[1], report[1], fileLimit, {}};
    // No signal may reach the child before it has put the default handlers in place.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &plan.mask);
    const pid_t pid = startChild(plan);
    const int forkErrno = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);

    // Standard input is a pipe nobody writes to: the tool reads an empty input, never the agent's.
    for (int fd : {input[0], input[1], output[1], error[1], report[1]})
        ::close(fd);
    outputFd = output[0];
    errorFd = error[0];
    if (pid < 0) {
        startErrno = forkErrno;
        ::close(report[0]);
        closeDescriptors();
        return false;
    }
    childPid = pid;

    // The report pipe closes on a successful exec and carries the errno of a failed one.
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof failure)) {
        startErrno = failure;
        reap(true);
        closeDescriptors();
        return false;
    }

    ::fcntl(outputFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errorFd, F_SETFL, O_NONBLOCK);
    exitFd = openExitDescriptor(pid);
    return true;
}

void ChildProcess::readAvailable(int& fd, QByteArray& into)
{
    char piece[65536];
    while (fd >= 0) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got > 0) {
            if (into.size() < OutputLimit)
                into.append(piece, int(qMin<qint64>(got, OutputLimit - into.size())));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeIfOpen(fd);  // end of file, or an error
    }
}

bool ChildProcess::reap(bool block)
{
    if (childPid <= 0 || reaped)
        return reaped;
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(childPid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended != childPid)
        return false;
    reaped = true;
    if (WIFSIGNALED(status))
        killedBySignal = WTERMSIG(status);
    else
        exitStatus = WEXITSTATUS(status);
    closeIfOpen(exitFd);
    return true;
}

bool ChildProcess::waitForExit(int ms)
{
    const qint64 deadline = ms < 0 ? -1 : monotonicMs() + ms;
    while (!reap(false)) {
        pollfd watched[3];
        nfds_t count = 0;
        for (int fd : {outputFd, errorFd, exitFd})
            if (fd >= 0)
                watched[count++] = {fd, POLLIN, 0};
        int timeout = -1;
        if (deadline >= 0)
            timeout = int(qBound<qint64>(0, deadline - monotonicMs(), 1 << 30));
        // Without a descriptor that tells of the child's end, look at it now and then.
        if (exitFd < 0)
            timeout = timeout < 0 ? 20 : qMin(timeout, 20);
        if (count > 0) {
            if (::poll(watched, count, timeout) < 0 && errno != EINTR)
                ::usleep(1000);
        } else {
            ::usleep(useconds_t(qMax(timeout, 1)) * 1000);
        }
        readAvailable(outputFd, output);
        readAvailable(errorFd, errorOutput);
        if (deadline >= 0 && monotonicMs() >= deadline && !reap(false))
            return false;
    }
    // Ended: take what the pipes still hold, without waiting for processes it left behind.
    readAvailable(outputFd, output);
    readAvailable(errorFd, errorOutput);
    return true;
}

void ChildProcess::killGroup()
{
    if (childPid <= 0 || reaped)
        return;
    ::kill(-childPid, SIGKILL);
    ::kill(childPid, SIGKILL);
    // SIGKILL ends it at once unless it waits in the kernel (a dead network file system): bounded.
    const qint64 deadline = monotonicMs() + 5000;
    while (!reap(false) && monotonicMs() < deadline)
        ::usleep(1000);
}

void ChildProcess::closeDescriptors()
{
    closeIfOpen(outputFd);
    closeIfOpen(errorFd);
    closeIfOpen(exitFd);
}
