// What an administrator meets around the daemon: --help and --version on the real binary, and the
// log rotation of the installed logrotate file against the running agent.
#include "agentharness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

// The daemon in its own mount namespace, with the test's directories over /opt and /var/run as the
// harness sets them up, but run in the foreground: for arguments that must not start it. Should it
// start after all, it cannot touch the host's files.
int runDaemon(const Agent& agent, const QStringList& arguments, QByteArray& output)
{
    const QString script = QStringLiteral(
        "mount --bind \"$1/opt\" /opt && mount --bind \"$1/run\" /var/run && shift && exec \"$@\"");
    QProcess daemon;
    daemon.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-m"), QStringLiteral("/bin/sh"),
                                                        QStringLiteral("-c"), script, QStringLiteral("sh"),
                                                        agent.root(), QStringLiteral(HOSTALYXD_BINARY)} +
                                                arguments);
    if (!daemon.waitForFinished(10000))
        return -1;
    output = daemon.readAllStandardOutput();
    return daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
}

// The test process is the harness's child subreaper: a daemon that forked would be its child now.
bool noChildLeft()
{
    siginfo_t info = {};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// A daemon started by mistake: ended by the process ID it wrote, so that a failing test leaves
// nothing running.
void endStrayDaemon(const Agent& agent)
{
    QFile pidFile(agent.pidPath());
    QTRY_VERIFY_WITH_TIMEOUT(pidFile.exists(), 2000);
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = pid_t(pidFile.readAll().toInt());
    if (pid > 0 && ::kill(pid, SIGKILL) == 0)
        ::waitpid(pid, nullptr, 0);
}

QByteArray gunzip(const QString& path)
{
    QProcess zcat;
    zcat.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    zcat.waitForFinished(10000);
    return zcat.exitCode() == 0 ? zcat.readAllStandardOutput() : QByteArray();
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void helpAndVersionStartNothing_data();
    void helpAndVersionStartNothing();
    void logRotationWhileTheAgentWrites();
};

void TestInstall::helpAndVersionStartNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    const QString usage = QStringLiteral("Usage: hostalyxd [PORT [DEBUG]]");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << QStringLiteral("hostalyxd 8.1");
    QTest::newRow("--help before a debug switch") << QStringList{"--help", "true"} << usage;
}

void TestInstall::helpAndVersionStartNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    Agent agent;
    agent.writeIni();
    QByteArray output;
    const int status = runDaemon(agent, arguments, output);
    // Nothing forked, nothing written.
    const bool nothingForked = noChildLeft();
    if (!nothingForked)
        endStrayDaemon(agent);
    QVERIFY(nothingForked);
    QVERIFY(!QFile::exists(agent.pidPath()));
    QVERIFY(!QFile::exists(agent.logPath()));
    QCOMPARE(status, 0);

    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), firstLine);
    if (firstLine.startsWith(QLatin1String("Usage"))) {
        // What a new user needs: the arguments, the settings file, the log.
        QVERIFY(lines.contains(
            QStringLiteral("  PORT       a port number; only the log names it (the settings file sets the port)")));
        QVERIFY(lines.contains(QStringLiteral("  /opt/corvanta/vistrel/agent/hostalyx.ini")));
        QVERIFY(lines.contains(QStringLiteral("  /opt/corvanta/vistrel/agent/hostalyx.log")));
    } else {
        QCOMPARE(lines, QStringList({firstLine, QString()}));
    }
    QVERIFY(!AgentClient(agent.port()).isConnected());
}

void TestInstall::logRotationWhileTheAgentWrites()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    QCOMPARE(agent.request("GETVER#before"), QStringLiteral("AgentReply$#0$#8.1$#"));
    QTRY_VERIFY(agent.log().contains(QStringLiteral(":: GETVER#before")));
    // The last line the agent writes for that client: nothing comes after it until the next request.
    QTRY_VERIFY(agent.log().contains(QStringLiteral("has disconnected from the server")));

    // The installed file, pointed at the test's log; the state file in the test's directory.
    QFile installed(QFINDTESTDATA("../packaging/hostalyxd.logrotate"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QByteArray config = installed.readAll();
    QVERIFY(config.contains("/opt/corvanta/vistrel/agent/hostalyx.log {"));
    config.replace("/opt/corvanta/vistrel/agent/hostalyx.log", agent.logPath().toUtf8());
    const QString configPath = agent.root() + QStringLiteral("/logrotate.conf");
    QFile configFile(configPath);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write(config);
    configFile.close();
    const QString state = agent.root() + QStringLiteral("/logrotate.state");

    QProcess logrotate;
    logrotate.setProcessChannelMode(QProcess::MergedChannels);
    logrotate.start(QStringLiteral("logrotate"), {QStringLiteral("--debug"), QStringLiteral("-s"), state, configPath});
    QVERIFY(logrotate.waitForFinished(10000));
    const QString dryRun = QString::fromUtf8(logrotate.readAll());
    QVERIFY2(logrotate.exitCode() == 0 && !dryRun.contains(QLatin1String("error")), qPrintable(dryRun));
    QVERIFY(QFile::exists(agent.logPath()));  // --debug changes nothing

    logrotate.start(QStringLiteral("logrotate"), {QStringLiteral("-s"), state, QStringLiteral("-f"), configPath});
    QVERIFY(logrotate.waitForFinished(10000));
    QVERIFY2(logrotate.exitCode() == 0, logrotate.readAll().constData());
    const QString rotated = agent.logPath() + QStringLiteral(".1.gz");
    const QByteArray before = gunzip(rotated);
    QVERIFY(before.contains(":: GETVER#before"));
    QVERIFY(!QFile::exists(agent.logPath()));

    // The agent's next line starts a fresh log; the rotated one keeps what it had.
    QCOMPARE(agent.request("GETVER#after"), QStringLiteral("AgentReply$#0$#8.1$#"));
    QTRY_VERIFY(agent.log().contains(QStringLiteral(":: GETVER#after")));
    QVERIFY(!agent.log().contains(QStringLiteral("GETVER#before")));
    QCOMPARE(gunzip(rotated), before);
    QCOMPARE(agent.stop(), 0);
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
