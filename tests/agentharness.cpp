#include "agentharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

bool waitUntil(int timeoutMs, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

quint16 freeLoopbackPort()
{
    // Below the kernel's ephemeral range, so that no client connection of a test running alongside
    // takes the port between this check and the daemon's listen.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer tcp;
        QUdpSocket udp;
        if (tcp.listen(QHostAddress::Any, port) && udp.bind(QHostAddress::Any, port))
            return port;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

AgentClient::AgentClient(quint16 port, const QString& source)
{
    if (!source.isEmpty())
        tcp.bind(QHostAddress(source));
    tcp.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    tcp.waitForConnected(3000);
}

bool AgentClient::isConnected() const
{
    return tcp.state() == QAbstractSocket::ConnectedState;
}

void AgentClient::send(const QByteArray& request)
{
    tcp.write(request);
    tcp.waitForBytesWritten(3000);
}

QString AgentClient::reply(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!pending.contains("\r\n")) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !tcp.waitForReadyRead(int(left))) {
            pending += tcp.readAll();
            if (!pending.contains("\r\n"))
                return QString();
            break;
        }
        pending += tcp.readAll();
    }
    const int end = pending.indexOf("\r\n");
    const QString line = QString::fromUtf8(pending.left(end));
    pending.remove(0, end + 2);
    return line;
}

bool AgentClient::staysSilent(int ms)
{
    if (!pending.isEmpty())
        return false;
    tcp.waitForReadyRead(ms);
    pending += tcp.readAll();
    return pending.isEmpty();
}

bool AgentClient::waitClosed(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (tcp.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < timeoutMs) {
        tcp.waitForReadyRead(50);
        pending += tcp.readAll();
    }
    return tcp.state() == QAbstractSocket::UnconnectedState;
}

// ---------------------------------------------------------------------------------------------

Agent::Agent() : environment(QProcessEnvironment::systemEnvironment())
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    QDir(root()).mkpath(QStringLiteral("opt/corvanta/vistrel/agent"));
    QDir(root()).mkpath(QStringLiteral("run"));
    QDir(root()).mkpath(QStringLiteral("bin"));
    environment.insert(QStringLiteral("PATH"), root() + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
    agentPort = freeLoopbackPort();
}

Agent::~Agent()
{
    if (isRunning() && stop(SIGTERM, 10000) < 0) {
        ::kill(daemonPid, SIGKILL);
        waitExit(5000);
    }
}

QString Agent::iniPath() const
{
    return root() + QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.ini");
}

QString Agent::logPath() const
{
    return root() + QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.log");
}

QString Agent::pidPath() const
{
    return root() + QStringLiteral("/run/hostalyxd.pid");
}

void Agent::writeIni(const QString& extraLines, bool withPort)
{
    iniExtraLines = extraLines;
    iniHasPort = withPort;
    QFile ini(iniPath());
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QString text = QStringLiteral("[AGENT]\n");
    if (withPort)
        text += QStringLiteral("TCPPort=%1\n").arg(agentPort);
    ini.write((text + extraLines).toUtf8());
}

void Agent::addFakeTool(const QString& name, const QString& script)
{
    QFile tool(root() + QStringLiteral("/bin/") + name);
    tool.open(QIODevice::WriteOnly | QIODevice::Truncate);
    tool.write(script.toUtf8());
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
}

void Agent::setEnv(const QString& name, const QString& value)
{
    environment.insert(name, value);
}

void Agent::hideSystemSbin()
{
    sbinHidden = true;
    QDir(root()).mkpath(QStringLiteral("empty"));
    environment.insert(QStringLiteral("PATH"), root() + QStringLiteral("/bin:/usr/bin:/bin"));
}

bool Agent::launch(const QStringList& arguments)
{
    QFile::remove(pidPath());
    // With the system sbin hidden: the empty directory over both, then no shutdown but the fake one
    // may be left anywhere the daemon could find it (the shell's exit status stops the launch).
    const QString sbinMask = QStringLiteral(
        "mount --bind \"$1/empty\" /usr/sbin && mount --bind \"$1/empty\" /sbin && "
        "[ ! -e /usr/sbin/shutdown ] && [ ! -e /sbin/shutdown ] && [ ! -e /usr/bin/shutdown ] && "
        "[ ! -e /bin/shutdown ] && { found=$(command -v shutdown); [ -z \"$found\" ] || "
        "[ \"$found\" = \"$1/bin/shutdown\" ]; } && ");
    // Inside the namespace: the test's directories over /opt and /var/run, then the daemon itself,
    // started with the loosest umask so that the file modes it sets are its own doing.
    const QString script = QStringLiteral("mount --bind \"$1/opt\" /opt && mount --bind \"$1/run\" /var/run && ") +
                           (sbinHidden ? sbinMask : QString()) + QStringLiteral("shift && umask 0 && exec \"$@\"");
    QStringList unshareArguments = {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                                    QStringLiteral("sh"), root(), QStringLiteral(HOSTALYXD_BINARY)};
    unshareArguments += arguments;

    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setStandardOutputFile(root() + QStringLiteral("/daemon.out"), QIODevice::Append);
    launcher.setStandardErrorFile(root() + QStringLiteral("/daemon.out"), QIODevice::Append);
    launcher.start(QStringLiteral("unshare"), unshareArguments);
    // The launcher leaves with 1 when the daemon could not listen; the daemon's own status then
    // tells more.
    if (!launcher.waitForFinished(10000) || launcher.exitStatus() != QProcess::NormalExit || launcher.exitCode() > 1)
        return false;
    launcherExit = launcher.exitCode();
    // The forked daemon writes its PID file before it listens.
    const bool havePid = waitUntil(5000, [this] {
        QFile pidFile(pidPath());
        return pidFile.open(QIODevice::ReadOnly) && pidFile.readAll().toInt() > 0;
    });
    if (!havePid)
        return false;
    QFile pidFile(pidPath());
    pidFile.open(QIODevice::ReadOnly);
    daemonPid = pid_t(pidFile.readAll().toInt());
    return true;
}

bool Agent::waitListening(int timeoutMs)
{
    // The agent listens on every address: the port is taken once binding it here fails.
    return waitUntil(timeoutMs, [this] {
        if (!isRunning())
            return true;
        QTcpServer probe;
        return !probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), agentPort);
    }) && isRunning();
}

bool Agent::start(const QStringList& arguments)
{
    // Another program may still take the port first; the daemon then ends at once, and a second
    // port is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(arguments) && waitListening(5000))
            return true;
        if (isRunning() || !iniHasPort || waitExit(2000) != 1)
            return false;
        agentPort = freeLoopbackPort();
        writeIni(iniExtraLines, true);
    }
    return false;
}

int Agent::runUntilExit(const QStringList& arguments, int timeoutMs)
{
    if (!launch(arguments))
        return -1;
    return waitExit(timeoutMs);
}

bool Agent::isRunning() const
{
    if (daemonPid <= 0)
        return false;
    // Look without reaping, so that waitExit still gets the exit status.
    siginfo_t info = {};
    if (::waitid(P_PID, id_t(daemonPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

int Agent::waitExit(int timeoutMs)
{
    int result = -1;
    waitUntil(timeoutMs, [&] {
        int status = 0;
        const pid_t ended = ::waitpid(daemonPid, &status, WNOHANG);
        if (ended == daemonPid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        return ended < 0;
    });
    if (result >= 0)
        daemonPid = -1;
    return result;
}

int Agent::stop(int signalNumber, int timeoutMs)
{
    if (daemonPid <= 0)
        return -1;
    ::kill(daemonPid, signalNumber);
    return waitExit(timeoutMs);
}

QString Agent::log() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    return QString::fromUtf8(bytes.constData(), bytes.size());  // past any NUL
}

QStringList Agent::logLines() const
{
    return log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Agent::request(const QByteArray& request, int timeoutMs)
{
    AgentClient client(agentPort);
    client.send(request);
    return client.reply(timeoutMs);
}
