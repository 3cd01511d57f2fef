// Runs the real hostalyxd for end-to-end tests, without touching the host.
//
// The daemon starts in a private mount namespace where a temporary directory is mounted over /opt
// and another over /var/run, so its settings file, event log and PID file all live in the test's
// own directory. Fake tools go first on its PATH. The test process becomes a child subreaper, so the
// daemon, once it has forked and detached, is still its child: its exit status can be waited for.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTcpSocket>

#include <sys/types.h>

// One console connection.
class AgentClient
{
public:
    // Connects from `source` (any 127.x.y.z address works) to the agent on loopback.
    explicit AgentClient(quint16 port, const QString& source = QStringLiteral("127.0.0.1"));
    bool isConnected() const;
    void send(const QByteArray& request);
    // The next reply line without its "\r\n"; a null string when none arrives in time.
    QString reply(int timeoutMs = 5000);
    // True when nothing at all arrives within the time (the agent dropped the request).
    bool staysSilent(int ms = 400);
    // True once the agent has closed the connection.
    bool waitClosed(int timeoutMs = 3000);
    QTcpSocket& socket() { return tcp; }

private:
    QTcpSocket tcp;
    QByteArray pending;
};

class Agent
{
public:
    Agent();
    ~Agent();

    quint16 port() const { return agentPort; }
    QString root() const { return dir.path(); }
    QString iniPath() const;
    QString logPath() const;
    QString pidPath() const;

    // Writes the settings file; "[AGENT]\nTCPPort=<port>\n" plus the given lines.
    void writeIni(const QString& extraLines = QString(), bool withPort = true);
    // An executable script (or program text) in the fake-tool directory, first on the daemon's PATH.
    void addFakeTool(const QString& name, const QString& script);
    // Adds or replaces a variable of the daemon's environment.
    void setEnv(const QString& name, const QString& value);
    // For power-control tests: the daemon's PATH becomes the fake-tool directory, /usr/bin and /bin
    // only, and in its namespace an empty directory covers /usr/sbin and /sbin. The daemon is not
    // started when a shutdown other than the fake one could still be found there.
    void hideSystemSbin();

    // Launches the daemon with these arguments; true once it listens on port().
    bool start(const QStringList& arguments = {});
    // Launches and waits for the daemon process to end on its own; returns its exit status.
    int runUntilExit(const QStringList& arguments, int timeoutMs = 5000);
    pid_t pid() const { return daemonPid; }
    // The exit status of the process that was started: it leaves once the daemon listens (0) or
    // has failed to (1).
    int launcherStatus() const { return launcherExit; }
    bool isRunning() const;
    // Sends the signal and waits for the exit; returns the exit status, or -1.
    int stop(int signalNumber = 15, int timeoutMs = 10000);
    QString log() const;
    QStringList logLines() const;

    // One request on a fresh connection; the reply line, or a null string when none came.
    QString request(const QByteArray& request, int timeoutMs = 5000);

private:
    bool launch(const QStringList& arguments);
    bool waitListening(int timeoutMs);
    int waitExit(int timeoutMs);

    QTemporaryDir dir;
    quint16 agentPort = 0;
    QString iniExtraLines;
    bool iniHasPort = false;
    bool sbinHidden = false;
    pid_t daemonPid = -1;
    int launcherExit = -1;
    QProcessEnvironment environment;
};

// A loopback port that is free for TCP and UDP just now.
quint16 freeLoopbackPort();
