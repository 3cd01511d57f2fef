// The agent under hostile or unlucky clients and settings: resets, clients that never read,
// loose settings-file modes, many open files, and the administrator's switches that close the door.
#include "agentharness.h"
#include "tcpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 residentKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Connects and resets the connection at once (SO_LINGER 0), before the agent can answer.
void connectAndReset(quint16 port, int times)
{
    for (int i = 1; i <= times; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Spread over source addresses, so that a new connection never meets the last one's
        // four-tuple still being torn down.
        sockaddr_in source = {};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(0x7f000000u | (uint(i) % 60000u));
        ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
        const linger reset = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        // Now and then let the agent catch up, so that resets do not pile up in its accept queue.
        if (i % 50 == 0)
            QThread::msleep(2);
    }
}

uint fileMode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QString limitsLine(pid_t pid, const char* name)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith(name))
            return QString::fromLatin1(line.mid(int(qstrlen(name)))).simplified();
    return QString();
}

} // namespace

class TestHardening : public QObject
{
    Q_OBJECT
private slots:
    void refusedClientsThatResetAreFreed();
    void clientThatNeverReadsIsClosed();
    void memoryGivenBackAfterABurstOfClients();
    void stopsPromptlyDuringALongScan();
    void settingsFileIsTightenedAtStartAndSave();
    void toolsStartWithTheAgentsOwnLimitAndEnvironment();
    void sendSetsCanBeSwitchedOff();
    void actionsCanBeSwitchedOff();
};

void TestHardening::refusedClientsThatResetAreFreed()
{
#ifdef HOSTALYX_SANITIZED
    QSKIP("resident memory of a sanitizer build holds the sanitizer's own quarantine and shadow memory");
#endif
    Agent agent;
    agent.writeIni(QStringLiteral("UseIPFilter=true\nIPList=10.0.0.1\n"));
    QVERIFY(agent.start());
    // Rounds of resets; a burst that outruns the agent leaves a high-water mark in the allocator,
    // reached in the first rounds, while a socket kept per client grows with every round.
    const auto round = [&] {
        connectAndReset(agent.port(), 2000);
        QTest::qWait(300);
        return residentKb(agent.pid());
    };
    round();
    const qint64 before = round();
    round();
    const qint64 after = round();
    QVERIFY(agent.isRunning());
    // A socket object kept per refused client costs about 1 kB: 4,000 of them would show.
    QVERIFY2(after - before < 1500, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    // Still refusing, still answering.
    AgentClient console(agent.port());
    QCOMPARE(console.reply(), QStringLiteral("AgentError$#6"));
}

void TestHardening::clientThatNeverReadsIsClosed()
{
    Agent agent;
    agent.writeIni();
    // A long process list, so that every reply is large.
    QString listing;
    for (int i = 0; i < 2000; ++i)
        listing += QStringLiteral("root %1 0.0 0.0 1 1 ? S 00:00 0:00 /usr/lib/some/rather/long/path/to/a/daemon-%1\n")
                       .arg(i);
    QFile listingFile(agent.root() + QStringLiteral("/ps.out"));
    QVERIFY(listingFile.open(QIODevice::WriteOnly));
    listingFile.write("USER PID %CPU %MEM VSZ RSS TTY STAT START TIME COMMAND\n" + listing.toUtf8());
    listingFile.close();
    agent.addFakeTool(QStringLiteral("ps"), QStringLiteral("#!/bin/sh\ncat '%1'\n").arg(listingFile.fileName()));
    QVERIFY(agent.start());

    QTcpSocket greedy;
    greedy.setReadBufferSize(1);  // Qt stops reading from the kernel: the agent's replies pile up.
    greedy.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    greedy.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), agent.port());
    QVERIFY(greedy.waitForConnected(3000));
    // About 120 kB a reply: well past the bound after a few dozen, whatever the kernel buffers.
    for (int i = 0; i < 150 && greedy.state() == QAbstractSocket::ConnectedState; ++i) {
        greedy.write("GETPROCLIST#");
        greedy.waitForBytesWritten(1000);
        QTest::qWait(40);
    }
    QTRY_VERIFY_WITH_TIMEOUT(agent.log().contains(QStringLiteral("does not read its replies, connection closed")),
                             10000);
    QVERIFY(agent.isRunning());
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
}

void TestHardening::memoryGivenBackAfterABurstOfClients()
{
#ifdef HOSTALYX_SANITIZED
    QSKIP("a sanitizer build's allocator keeps freed memory in its quarantine");
#endif
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
    const qint64 idle = residentKb(agent.pid());
    {
        std::vector<std::unique_ptr<AgentClient>> consoles;
        for (int i = 0; i < 500; ++i) {
            consoles.push_back(std::make_unique<AgentClient>(agent.port()));
            consoles.back()->send("GETVER#");
            QCOMPARE(consoles.back()->reply(), QStringLiteral("AgentReply$#0$#8.1$#"));
        }
    }
    // Their socket buffers took several megabytes; once they have gone the agent hands them back.
    QTRY_VERIFY2_WITH_TIMEOUT(residentKb(agent.pid()) - idle < 3000,
                              qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(idle).arg(residentKb(agent.pid()))),
                              8000);
}

void TestHardening::stopsPromptlyDuringALongScan()
{
    Agent agent;
    agent.writeIni();
    // Hundreds of gigabytes of holes: a scan that does not listen to shutdown reads on for minutes.
    const QString huge = agent.root() + QStringLiteral("/huge.log");
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(qint64(256) << 30))
        QSKIP("no sparse files here");
    file.close();
    QVERIFY(agent.start());
    AgentClient console(agent.port());
    console.send(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#never there#0#0#0").arg(huge).toUtf8());
    QVERIFY(console.staysSilent(500));  // still scanning
    // Well inside the bounded wait for worker threads at shutdown: the scan itself stops.
    QCOMPARE(agent.stop(SIGTERM, TcpServer::ShutdownWaitMs / 2), 0);
}

void TestHardening::settingsFileIsTightenedAtStartAndSave()
{
    Agent agent;
    agent.writeIni(QStringLiteral("UsePasswd=false\nPasswd=\"71#87#\"\nAllowActions=false\n"));
    QFile::setPermissions(agent.iniPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QVERIFY(agent.start());
    QCOMPARE(fileMode(agent.iniPath()), 0600u);

    // Loosened by hand while the agent runs: the next save tightens it before writing the password.
    QFile::setPermissions(agent.iniPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QCOMPARE(agent.request("SENDSETS#0#secret#0##0"), QStringLiteral("AgentReply$#0$#OK$#"));
    QCOMPARE(fileMode(agent.iniPath()), 0600u);
    // The administrator's switch survives the save.
    QFile ini(agent.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("AllowActions=false"));
}

void TestHardening::toolsStartWithTheAgentsOwnLimitAndEnvironment()
{
    Agent agent;
    agent.writeIni();
    const QString toolLimit = agent.root() + QStringLiteral("/tool-limit");
    agent.addFakeTool(QStringLiteral("free"),
                      QStringLiteral("#!/bin/sh\nulimit -Sn > '%1'\necho \"${QT_NO_GLIB-unset}\" >> '%1'\nexit 1\n")
                          .arg(toolLimit));
    QVERIFY(agent.start());
    const QStringList limits = limitsLine(agent.pid(), "Max open files").split(QLatin1Char(' '));
    QVERIFY(limits.size() >= 2);
    QCOMPARE(limits.at(0), limits.at(1));  // soft limit raised to the hard one

    agent.request("GETMEM#0");
    QTRY_VERIFY(QFileInfo(toolLimit).size() > 0);
    QFile file(toolLimit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> seen = file.readAll().trimmed().split('\n');
    QCOMPARE(seen.value(0), limitsLine(::getpid(), "Max open files").split(QLatin1Char(' ')).at(0).toUtf8());
    // What the agent sets for itself stays with it: the tool gets the environment it was started with.
    QCOMPARE(seen.value(1), QByteArray("unset"));
}

void TestHardening::sendSetsCanBeSwitchedOff()
{
    Agent agent;
    agent.writeIni(QStringLiteral("AllowSendSets=false\nAllowActions=false\n"));
    QVERIFY(agent.start());
    QCOMPARE(agent.request("SENDSETS#-1#secret#-1#10.0.0.1#0"),
             QStringLiteral("AgentError$#Changing the settings remotely is disabled on this host"));
    // Nothing changed: requests without a password from this address are still served.
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
    QFile ini(agent.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains("secret"));
}

void TestHardening::actionsCanBeSwitchedOff()
{
    Agent agent;
    agent.hideSystemSbin();
    agent.writeIni(QStringLiteral("AllowActions=false\n"));
    const QString ran = agent.root() + QStringLiteral("/ran");
    for (const char* tool : {"shutdown", "systemctl", "service", "ps", "marker"})
        agent.addFakeTool(QString::fromLatin1(tool), QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\n").arg(ran));
    QVERIFY(agent.start());
    const QString refused = QStringLiteral("AgentError$#Actions are disabled on this host");
    const QString marker = agent.root() + QStringLiteral("/bin/marker");
    for (const QByteArray& request : {QByteArray("RUNAPP#") + marker.toUtf8() + "##5000",
                                      QByteArray("RUNSCRIPT#marker#bash##10"), QByteArray("SVCOPER#cron#1"),
                                      QByteArray("TURNOFF#1")})
        QCOMPARE(agent.request(request), refused);
    // Measurements still work, and nothing was run.
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
    QVERIFY(!QFile::exists(ran));
}

QTEST_GUILESS_MAIN(TestHardening)
#include "tst_hardening.moc"
