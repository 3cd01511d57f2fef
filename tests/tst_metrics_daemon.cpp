// GETMEM, GETCPUUSAGE, GETWORKTIME, GETPROCCOUNT and GETPROCLIST through the real daemon: the real
// free, ps and /bin/sh of this host, and fake tools on the daemon's PATH for the failure paths.
#include "agentharness.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The number of an "AgentReply$#0$#<n>$#" line.
bool replyNumber(const QString& reply, qint64& value)
{
    static const QRegularExpression numberReply(QStringLiteral("^AgentReply\\$#0\\$#(-?\\d+)\\$#$"));
    const QRegularExpressionMatch match = numberReply.match(reply);
    value = match.captured(1).toLongLong();
    return match.hasMatch();
}

QString testData(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + name);
}

// A fake tool that prints a recorded output, then exits with the given status.
QString printing(const QString& fixture, int status = 0)
{
    return QStringLiteral("#!/bin/sh\ncat '%1'\nexit %2\n").arg(testData(fixture)).arg(status);
}

// RAM and swap of this host by `free -b` in the C locale: Mem: and Swap: lines, columns total and free.
struct FreeNow
{
    qint64 ramTotal = -1;
    qint64 ramFree = -1;
    qint64 swapTotal = -1;
    qint64 swapFree = -1;
};

FreeNow freeNow()
{
    QProcess free;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    free.setProcessEnvironment(environment);
    free.start(QStringLiteral("free"), {QStringLiteral("-b")});
    free.waitForFinished(10000);
    FreeNow now;
    const QStringList lines = QString::fromUtf8(free.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() < 4)
            continue;
        if (parts.at(0) == QLatin1String("Mem:")) {
            now.ramTotal = parts.at(1).toLongLong();
            now.ramFree = parts.at(3).toLongLong();
        } else if (parts.at(0) == QLatin1String("Swap:")) {
            now.swapTotal = parts.at(1).toLongLong();
            now.swapFree = parts.at(3).toLongLong();
        }
    }
    return now;
}

// Lines of `ps aux` that do not contain "ps", heading included.
int psLinesWithoutPs()
{
    QProcess ps;
    ps.start(QStringLiteral("ps"), {QStringLiteral("aux")});
    ps.waitForFinished(10000);
    int count = 0;
    const QStringList lines = QString::fromUtf8(ps.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (!line.contains(QLatin1String("ps")))
            ++count;
    return count;
}

const QString CpuBusyLine = QStringLiteral("Thread thread_GETCPUUSAGE is already in progress, operation canceled");

// Waits until the agent has read the request (debug log), so that the next bytes sent on the same
// connection arrive in a read of their own.
bool waitRequestRead(const Agent& agent, const QString& request, int seen)
{
    QElapsedTimer clock;
    clock.start();
    while (agent.log().count(QStringLiteral(" :: ") + request) <= seen) {
        if (clock.elapsed() > 5000)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The GETCPUUSAGE slot frees once the finished thread is reaped, just after the reply: a request
// that still finds it taken is dropped with a busy line in the log, and is sent again.
QString cpuUsageWhenFree(const Agent& agent, AgentClient& client)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int busyBefore = agent.log().count(CpuBusyLine);
        client.send("GETCPUUSAGE#");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            const QString reply = client.reply(50);
            if (!reply.isNull())
                return reply;
            if (agent.log().count(CpuBusyLine) > busyBefore)
                break;
        }
    }
    return QString();
}

bool isCpuUsageReply(const QString& reply)
{
    qint64 usage = -1;
    return replyNumber(reply, usage) && usage >= 0 && usage <= 100;
}

} // namespace

class TestMetricsDaemon : public QObject
{
    Q_OBJECT
private slots:
    void getmemAgreesWithFree_data();
    void getmemAgreesWithFree();
    void getmemFakeFree_data();
    void getmemFakeFree();
    void worktimeAgreesWithProcUptime();
    void worktimeFromRecordedBootMoment();
    void proccountAgreesWithPs();
    void proclistShowsTheAgent();
    void pipelineFakeTools_data();
    void pipelineFakeTools();
    void cpuUsageRunsAloneWhileOthersAreServed();
    void cpuUsageOfAClientThatLeft();
};

void TestMetricsDaemon::getmemAgreesWithFree_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("selector");  // the figure it should give

    QTest::newRow("RAM in use, percent") << QByteArray("GETMEM#0") << 0;
    QTest::newRow("RAM free, MiB") << QByteArray("GETMEM#1") << 1;
    QTest::newRow("swap in use, percent") << QByteArray("GETMEM#2") << 2;
    QTest::newRow("swap in use, bytes") << QByteArray("GETMEM#3") << 3;
    QTest::newRow("selector that is no number reads as 1") << QByteArray("GETMEM#x") << 1;
}

void TestMetricsDaemon::getmemAgreesWithFree()
{
    QFETCH(QByteArray, request);
    QFETCH(int, selector);
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());

    const FreeNow now = freeNow();
    QVERIFY(now.ramTotal > 0 && now.swapTotal >= 0);
    qint64 value = -1;
    const QString reply = agent.request(request);
    QVERIFY2(replyNumber(reply, value), qPrintable(reply));

    // free runs again inside the agent a moment later: allow for memory that moved meanwhile.
    qint64 expected = 0;
    qint64 drift = 0;
    switch (selector) {
    case 0:
        expected = (now.ramTotal - now.ramFree) * 100 / now.ramTotal;
        drift = 2;
        break;
    case 1:
        expected = now.ramFree / 1048576;
        drift = now.ramTotal / 20 / 1048576;
        break;
    case 2:
        expected = now.swapTotal == 0 ? 0 : (now.swapTotal - now.swapFree) * 100 / now.swapTotal;
        drift = 2;
        break;
    default:
        expected = now.swapTotal - now.swapFree;
        drift = now.swapTotal / 20;
    }
    QVERIFY2(qAbs(value - expected) <= drift,
             qPrintable(QStringLiteral("%1 gave %2, free -b %3").arg(reply).arg(value).arg(expected)));
}

void TestMetricsDaemon::getmemFakeFree_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");

    QTest::newRow("free exits 1 after a usable table: error with empty text")
        << printing(QStringLiteral("getmem/debian-procps-ng-4.0.2-b-LANG-C-no-swap.txt"), 1)
        << QByteArray("GETMEM#0") << QStringLiteral("AgentError$#");
    QTest::newRow("Russian free -b")
        << printing(QStringLiteral("getmem/ru_RU-b-hand-made-russian-headings.txt")) << QByteArray("GETMEM#0")
        << QStringLiteral("AgentReply$#0$#75$#");
    QTest::newRow("older free with a buffers/cache line")
        << printing(QStringLiteral("getmem/old-procps-buffers-cache-line-kB.txt")) << QByteArray("GETMEM#3")
        << QStringLiteral("AgentReply$#0$#54528$#");
    QTest::newRow("values that are no byte counts")
        << printing(QStringLiteral("getmem/ru_RU-h-pamyat-podkachka-decimal-comma-english-header.txt"))
        << QByteArray("GETMEM#0") << QStringLiteral("AgentError$#Failed to get values of RAM parameters");
    QTest::newRow("host without swap, swap in use")
        << printing(QStringLiteral("getmem/debian-procps-ng-4.0.2-b-LANG-C-no-swap.txt")) << QByteArray("GETMEM#2")
        << QStringLiteral("AgentReply$#0$#0$#");
    QTest::newRow("free killed by a signal")
        << QStringLiteral("#!/bin/sh\nexec '%1' --signal 9\n").arg(QStringLiteral(FAKETOOL_BINARY))
        << QByteArray("GETMEM#0") << QStringLiteral("AgentError$#Process ended unexpectedly");
}

void TestMetricsDaemon::getmemFakeFree()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(QStringLiteral("free"), script);
    QVERIFY(agent.start());
    QCOMPARE(agent.request(request), reply);
}

void TestMetricsDaemon::worktimeAgreesWithProcUptime()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    qint64 worktime = -1;
    const QString reply = agent.request("GETWORKTIME#");
    QVERIFY2(replyNumber(reply, worktime), qPrintable(reply));

    QFile uptime(QStringLiteral("/proc/uptime"));
    QVERIFY(uptime.open(QIODevice::ReadOnly));
    const qint64 sinceBoot = qint64(uptime.readAll().split(' ').value(0).toDouble());
    QVERIFY2(qAbs(worktime - sinceBoot) <= 3, qPrintable(QStringLiteral("%1 vs %2").arg(reply).arg(sinceBoot)));
}

void TestMetricsDaemon::worktimeFromRecordedBootMoment()
{
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(QStringLiteral("uptime"), printing(QStringLiteral("getworktime/uptime-s-2018.txt")));
    QVERIFY(agent.start());
    qint64 worktime = -1;
    const QString reply = agent.request("GETWORKTIME#");
    QVERIFY2(replyNumber(reply, worktime), qPrintable(reply));
    const QDateTime booted =
        QDateTime::fromString(QStringLiteral("2018-10-07 22:08:08"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const qint64 expected = booted.secsTo(QDateTime::currentDateTime());
    QVERIFY2(qAbs(worktime - expected) <= 3, qPrintable(QStringLiteral("%1 vs %2").arg(reply).arg(expected)));
}

void TestMetricsDaemon::proccountAgreesWithPs()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    qint64 count = -1;
    const QString reply = agent.request("GETPROCCOUNT#");
    QVERIFY2(replyNumber(reply, count), qPrintable(reply));
    // The agent's pipeline leaves out its own ps, grep and shells and takes off the heading and wc;
    // here only the heading is to take off. Processes may come and go in between.
    const int expected = psLinesWithoutPs() - 1;
    QVERIFY2(qAbs(count - expected) <= 5, qPrintable(QStringLiteral("%1 vs %2").arg(reply).arg(expected)));
}

void TestMetricsDaemon::proclistShowsTheAgent()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    const QString reply = agent.request("GETPROCLIST#");
    QVERIFY2(reply.startsWith(QLatin1String("AgentReply$#0$#")) && reply.endsWith(QLatin1String("$#")),
             qPrintable(reply));
    const QString payload = reply.mid(15, reply.size() - 17);
    const QStringList names = payload.split(QStringLiteral("$%"));
    QVERIFY2(names.contains(QStringLiteral(HOSTALYXD_BINARY)), qPrintable(reply));
    QVERIFY2(!names.contains(QString()), qPrintable(reply));
}

void TestMetricsDaemon::pipelineFakeTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");

    const QString psAux = QStringLiteral("getproclist/ps-aux-ubuntu-2005-tty-80col-truncated-numeric-user.txt");
    QFile namesFile(testData(QStringLiteral("getproclist/ps-aux-ubuntu-2005-column-11.txt")));
    QVERIFY(namesFile.open(QIODevice::ReadOnly));
    const QStringList names = QString::fromUtf8(namesFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // 84 lines, 4 of them with "ps" in them ([khpsbpkt], gnome-cups-icon, cupsys, ps aux): 80 - 2.
    QTest::newRow("count leaves out every line containing ps")
        << QStringLiteral("ps") << printing(psAux) << QByteArray("GETPROCCOUNT#") << QStringLiteral("AgentReply$#0$#78$#");
    QTest::newRow("list of first command words, bracketed kernel threads kept")
        << QStringLiteral("ps") << printing(psAux) << QByteArray("GETPROCLIST#")
        << QStringLiteral("AgentReply$#0$#%1$#").arg(names.join(QStringLiteral("$%")));
    QTest::newRow("ps printing nothing: expr gives -2, no count")
        << QStringLiteral("ps") << QStringLiteral("#!/bin/sh\nexit 0\n") << QByteArray("GETPROCCOUNT#")
        << QStringLiteral("AgentError$#Process completed with error: -2");
    QTest::newRow("uptime pipeline ends with status 2")
        << QStringLiteral("expr") << QStringLiteral("#!/bin/sh\necho 'expr: syntax error' >&2\nexit 2\n")
        << QByteArray("GETWORKTIME#") << QStringLiteral("AgentError$#Process completed with error: 2");
    QTest::newRow("process count pipeline ends with status 2")
        << QStringLiteral("expr") << QStringLiteral("#!/bin/sh\nexit 2\n") << QByteArray("GETPROCCOUNT#")
        << QStringLiteral("AgentError$#Process completed with error: 2");
    QTest::newRow("process list pipeline ends with status 2")
        << QStringLiteral("awk") << QStringLiteral("#!/bin/sh\nexit 2\n") << QByteArray("GETPROCLIST#")
        << QStringLiteral("AgentError$#Process completed with error: 2");
}

void TestMetricsDaemon::pipelineFakeTools()
{
    QFETCH(QString, tool);
    QFETCH(QString, script);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(tool, script);
    QVERIFY(agent.start());
    QCOMPARE(agent.request(request), reply);
}

void TestMetricsDaemon::cpuUsageRunsAloneWhileOthersAreServed()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    AgentClient first(agent.port(), QStringLiteral("127.0.0.2"));
    AgentClient second(agent.port(), QStringLiteral("127.0.0.3"));
    AgentClient other(agent.port(), QStringLiteral("127.0.0.4"));

    first.send("GETCPUUSAGE#");
    QVERIFY(waitRequestRead(agent, QStringLiteral("GETCPUUSAGE#"), 0));
    // The measuring second passes on the worker's thread: GETVER is answered meanwhile.
    other.send("GETVER#");
    QCOMPARE(other.reply(), QStringLiteral("AgentReply$#0$#8.1$#"));
    QVERIFY(first.staysSilent(0));

    // A second GETCPUUSAGE, on the same connection or another, is dropped while the first runs.
    first.send("GETCPUUSAGE#");
    second.send("GETCPUUSAGE#");
    QTRY_COMPARE_WITH_TIMEOUT(agent.log().count(CpuBusyLine), 2, 5000);

    const QString reply = first.reply(5000);
    QVERIFY2(isCpuUsageReply(reply), qPrintable(reply));
    QVERIFY(first.staysSilent(300));
    QVERIFY(second.staysSilent(0));

    // Once the first is done the command is served again.
    const QString again = cpuUsageWhenFree(agent, second);
    QVERIFY2(isCpuUsageReply(again), qPrintable(again));
}

void TestMetricsDaemon::cpuUsageOfAClientThatLeft()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    {
        AgentClient leaving(agent.port(), QStringLiteral("127.0.0.2"));
        leaving.send("GETCPUUSAGE#");
        QVERIFY(waitRequestRead(agent, QStringLiteral("GETCPUUSAGE#"), 0));
        leaving.socket().abort();
    }
    // The worker still finishes; its reply has nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(agent.log().contains(QLatin1String("): Connection failed\n")), 5000);

    AgentClient next(agent.port(), QStringLiteral("127.0.0.3"));
    const QString reply = cpuUsageWhenFree(agent, next);
    QVERIFY2(isCpuUsageReply(reply), qPrintable(reply));
    QVERIFY(agent.isRunning());
}

QTEST_GUILESS_MAIN(TestMetricsDaemon)
#include "tst_metrics_daemon.moc"
