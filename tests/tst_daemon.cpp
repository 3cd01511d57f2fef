// The real daemon, end to end: start-up, settings, admission, dispatch, UDP echo, signals.
#include "agentharness.h"
#include "general.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// Builds the first daemon argument, the port in decimal; tests pair it with "true" or "1", which
// commandLineArguments shows is what makes the daemon write its short "TCP server is running on
// port N" lines.
QString debugArg(const Agent& agent)
{
    return QString::number(agent.port());
}

// Keeps the permission bits, including setuid, setgid and sticky through the 07777 mask, and
// returns -1 when stat fails, so a missing file never equals an expected mode such as 0644.
int fileMode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Counts the entries of the Linux /proc/<pid>/fd directory, one per descriptor the process holds;
// the dot entries are excluded so the count is descriptors only.
int openDescriptors(pid_t pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

} // namespace

// Each private slot is one QtTest case run against a daemon started through the harness Agent; a
// slot ending in _data supplies the rows for the slot of the same name.
class TestDaemon : public QObject
{
    Q_OBJECT
private slots:
    void startsDetachedWithPidFileAndStopsOnTerm();
    void loadsSettingsAndMasksThePassword();
    void sendSetsAppliesAndStoresSettings();
    void passwordGate();
    void ipFilterRefusesAndCloses();
    void dropsMalformedRequests();
    void udpEcho();
    void commandLineArguments_data();
    void commandLineArguments();
    void russianLocaleTranslatesTheLog();
    void portInUseEndsTheProcess_data();
    void portInUseEndsTheProcess();
    void queryClientExitStatus();
    void stopsPromptlyWhileAToolHangs();
    void sequentialRequestsAreAllAnswered();
};

void TestDaemon::startsDetachedWithPidFileAndStopsOnTerm()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start({debugArg(agent), QStringLiteral("true")}));
    // The starting process left only once the daemon listened.
    QCOMPARE(agent.launcherStatus(), 0);

    // The pid file must equal the tracked pid byte for byte and be 0644, readable by others but
    // writable only by its owner.
    QFile pidFile(agent.pidPath());
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    QCOMPARE(pidFile.readAll(), QByteArray::number(agent.pid()));  // no line end
    QCOMPARE(fileMode(agent.pidPath()), 0644);
    // umask 022: the log it creates is not group- or world-writable.
    QCOMPARE(fileMode(agent.logPath()), 0644);

    // A new session of its own, away from the test's.
    QCOMPARE(::getsid(agent.pid()), agent.pid());

    ::kill(agent.pid(), SIGHUP);
    // SIGHUP must not end the daemon: a request sent right after it still gets the version reply.
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));

    // Stopping with SIGTERM must give exit status 0, and the pid file is left in place afterwards.
    QCOMPARE(agent.stop(SIGTERM), 0);
    QVERIFY(QFile::exists(agent.pidPath()));
    const QString log = agent.log();
    // indexOf gives -1 when a line is absent, so udpStopped > 0 demands the UDP line exists, and
    // tcpStopped > udpStopped fixes the order: UDP stops before TCP.
    const int udpStopped = log.indexOf(QStringLiteral(" UDP server stopped on port %1\n").arg(agent.port()));
    const int tcpStopped = log.indexOf(QStringLiteral(" TCP server stopped on port %1\n").arg(agent.port()));
    QVERIFY(udpStopped > 0);
    QVERIFY(tcpStopped > udpStopped);

    // A second daemon, started without arguments, checks that SIGINT also ends the process with
    // status 0.
    Agent interrupted;
    interrupted.writeIni();
    QVERIFY(interrupted.start());
    QCOMPARE(interrupted.stop(SIGINT), 0);
}

void TestDaemon::loadsSettingsAndMasksThePassword()
{
    Agent agent;
    // Passwd holds encode("hunter2"); since CHKPASS with the plain text is accepted below, the
    // daemon must decode it at load. The arguments port and "1" turn on the debug dump checked
    // here.
    agent.writeIni(QStringLiteral("UsePasswd=true\nPasswd=%1\nUseIPFilter=false\nIPList=127.0.0.9\n"
                                  "LogFile=/somewhere/else.log\nGetSMARTMode=2\n")
                       .arg(encode(QStringLiteral("hunter2"))));
    QVERIFY(agent.start({debugArg(agent), QStringLiteral("1")}));

    QCOMPARE(agent.request("CHKPASS#hunter2#GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
    const QString log = agent.log();
    // Even with the dump on, the plain password never reaches the log; the dump shows "***"
    // instead.
    QVERIFY(!log.contains(QStringLiteral("hunter2")));
    // Each dump line starts with this text, then digits and "): ", e.g. "(NOT COMMAND) (void
    // TcpServer::LoadIni()) (tcpserver-123): global::agentPrefs.AGENT_UsePasswd: 1"; escape makes
    // the parentheses literal.
    const QString dump = QStringLiteral("(NOT COMMAND) (void TcpServer::LoadIni()) (tcpserver-");
    for (const QString& line : {QStringLiteral("AGENT_TCPPort: %1").arg(agent.port()),
                                QStringLiteral("AGENT_UsePasswd: 1"), QStringLiteral("AGENT_Passwd: ***"),
                                QStringLiteral("AGENT_UseIPFilter: 0"), QStringLiteral("AGENT_IPList: 127.0.0.9"),
                                QStringLiteral("AGENT_LogFile: /somewhere/else.log"),
                                QStringLiteral("AGENT_GetSMARTMode: 2")}) {
        // The trailing "\n" pins the end of the value, so a port of 1234 cannot match a log that
        // says 12345.
        const QRegularExpression expected(QRegularExpression::escape(dump) + QStringLiteral("\\d+\\): ") +
                                          QRegularExpression::escape(QStringLiteral("global::agentPrefs.") + line) +
                                          QStringLiteral("\n"));
        // qPrintable(line) names the missing settings line when the match fails.
        QVERIFY2(expected.match(log).hasMatch(), qPrintable(line));
    }
}

void TestDaemon::sendSetsAppliesAndStoresSettings()
{
    Agent agent;
    // LogFile is set only here; the check below shows SENDSETS leaves it as it was.
    agent.writeIni(QStringLiteral("LogFile=/var/log/kept.log\n"));
    QVERIFY(agent.start({debugArg(agent), QStringLiteral("true")}));
    AgentClient console(agent.port());

    // staysSilent means no reply at all, not an error reply.
    console.send("SENDSETS#-1#s3cret#0#10.0.0.1;10.0.0.2");  // five fields: dropped
    QVERIFY(console.staysSilent());
    // Six fields, traced into the ini below: "-1" gives UsePasswd=true, "s3cret" is stored
    // encoded, "0" gives UseIPFilter=false, the list is kept, and "3" becomes GetSMARTMode.
    console.send("SENDSETS#-1#s3cret#0#10.0.0.1;10.0.0.2#3");
    QCOMPARE(console.reply(), QStringLiteral("AgentReply$#0$#OK$#"));

    {
        QSettings ini(agent.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("AGENT/UsePasswd")).toString(), QStringLiteral("true"));
        QCOMPARE(ini.value(QStringLiteral("AGENT/Passwd")).toString(), encode(QStringLiteral("s3cret")));
        QCOMPARE(ini.value(QStringLiteral("AGENT/UseIPFilter")).toString(), QStringLiteral("false"));
        // The ';' between addresses in the request is stored as "$#", the same separator
        // ipFilterRefusesAndCloses writes by hand.
        QCOMPARE(ini.value(QStringLiteral("AGENT/IPList")).toString(), QStringLiteral("10.0.0.1$#10.0.0.2"));
        QCOMPARE(ini.value(QStringLiteral("AGENT/GetSMARTMode")).toInt(), 3);
        // TCPPort and LogFile are not among the SENDSETS fields and keep their values.
        QCOMPARE(ini.value(QStringLiteral("AGENT/TCPPort")).toInt(), int(agent.port()));
        QCOMPARE(ini.value(QStringLiteral("AGENT/LogFile")).toString(), QStringLiteral("/var/log/kept.log"));
    }
    // The file holds the password: its owner's alone.
    QCOMPARE(fileMode(agent.iniPath()), 0600);
    // The password sent in SENDSETS stays out of the log too.
    QVERIFY(!agent.log().contains(QStringLiteral("s3cret")));

    // Protection is on from the next request; the connection that sent it stays open.
    console.send("GETVER#");
    // AgentError$#5 is the reply to a missing or wrong password, as passwordGate shows case by
    // case.
    QCOMPARE(console.reply(), QStringLiteral("AgentError$#5"));
    console.send("CHKPASS#s3cret#GETVER#");
    QCOMPARE(console.reply(), QStringLiteral("AgentReply$#0$#8.1$#"));

    // An empty password keeps the stored one; field 1 of "1" switches protection off.
    console.send("CHKPASS#s3cret#SENDSETS#1##0##0");
    QCOMPARE(console.reply(), QStringLiteral("AgentReply$#0$#OK$#"));
    console.send("GETVER#");
    QCOMPARE(console.reply(), QStringLiteral("AgentReply$#0$#8.1$#"));
    // Back on with an empty password field: the stored password still holds; mode "x" reads as 0.
    console.send("SENDSETS#-1##0##x");
    QCOMPARE(console.reply(), QStringLiteral("AgentReply$#0$#OK$#"));
    console.send("GETVER#");
    QCOMPARE(console.reply(), QStringLiteral("AgentError$#5"));
    // The default stop must also give status 0, so the settings saved above are read again on the
    // restart.
    QCOMPARE(agent.stop(), 0);

    // The stored settings come back on the next start, password decoded.
    QVERIFY(agent.start());
    // After the restart the stored UsePasswd=true refuses a request that carries no password.
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentError$#5"));
    QCOMPARE(agent.request("CHKPASS#s3cret#GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
}

void TestDaemon::passwordGate()
{
    Agent agent;
    agent.writeIni(QStringLiteral("UsePasswd=true\nPasswd=%1\n").arg(encode(QStringLiteral("pw"))));
    QVERIFY(agent.start());
    AgentClient console(agent.port());
    // Steps run in order over one connection: the password is case-sensitive, an empty one is
    // refused, a wrong password with an unknown command still gets error 5 rather than silence,
    // and the last step shows refusals never closed the connection.
    const QList<QPair<QByteArray, QString>> cases = {
        {"CHKPASS#pw#GETVER#", QStringLiteral("AgentReply$#0$#8.1$#")},
        {"CHKPASS#PW#GETVER#", QStringLiteral("AgentError$#5")},
        {"CHKPASS##GETVER#", QStringLiteral("AgentError$#5")},
        {"GETVER#", QStringLiteral("AgentError$#5")},
        {"CHKPASS#wrong#NOSUCHWORD#", QStringLiteral("AgentError$#5")},
        {"CHKPASS#pw#GETVER#", QStringLiteral("AgentReply$#0$#8.1$#")},
    };
    for (const auto& step : cases) {
        console.send(step.first);
        QCOMPARE(console.reply(), step.second);
    }
}

void TestDaemon::ipFilterRefusesAndCloses()
{
    Agent agent;
    // IPList entries are separated by "$#".
    agent.writeIni(QStringLiteral("UseIPFilter=true\nIPList=127.0.0.2$#127.0.0.3\n"));
    QVERIFY(agent.start());

    AgentClient allowed(agent.port(), QStringLiteral("127.0.0.3"));
    allowed.send("GETVER#");
    QCOMPARE(allowed.reply(), QStringLiteral("AgentReply$#0$#8.1$#"));

    // The baseline is taken while the allowed connection is open; each of the 20 refused clients
    // gets error 6 and is then closed by the daemon.
    const int baseline = openDescriptors(agent.pid());
    for (int i = 0; i < 20; ++i) {
        AgentClient refused(agent.port(), QStringLiteral("127.0.0.4"));
        refused.send("GETVER#");
        QCOMPARE(refused.reply(), QStringLiteral("AgentError$#6"));
        QVERIFY(refused.waitClosed());
    }
    // Refused connections do not pile up.
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptors(agent.pid()) <= baseline, 5000);

    // Turning the filter off over an allowed connection opens it to everyone; it stays open.
    allowed.send("SENDSETS#0##0##0");
    // Switching the filter off takes effect at once for new connections from unlisted addresses.
    QCOMPARE(allowed.reply(), QStringLiteral("AgentReply$#0$#OK$#"));
    AgentClient other(agent.port(), QStringLiteral("127.0.0.4"));
    other.send("GETVER#");
    QCOMPARE(other.reply(), QStringLiteral("AgentReply$#0$#8.1$#"));
}

void TestDaemon::dropsMalformedRequests()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start({debugArg(agent), QStringLiteral("true")}));
    AgentClient console(agent.port());
    // Each must get no reply: no '#' terminator, a lowercase command word, an unknown command,
    // CHKPASS with nothing after the password, and SENDSETS with four fields.
    for (const QByteArray& request : {QByteArray("GETVER"), QByteArray("getver#"), QByteArray("GETAGENTVERSION#"),
                                      QByteArray("CHKPASS#x"), QByteArray("SENDSETS#1#2#3#4")}) {
        console.send(request);
        QVERIFY2(console.staysSilent(), request.constData());
    }
    // The explicit length 16 keeps the NUL and the bytes after it; the command before the NUL is
    // still recognised and answered.
    console.send(QByteArray("GETVER#\0trailing", 16));
    QCOMPARE(console.reply(), QStringLiteral("AgentReply$#0$#8.1$#"));
    const QString log = agent.log();
    QVERIFY(log.contains(QStringLiteral(" Incorrect query text\n")));
    // The log shows the whole request, past the NUL.
    QVERIFY(log.contains(QStringLiteral("trailing")));
}

void TestDaemon::udpEcho()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start({debugArg(agent), QStringLiteral("true")}));

    // Binding to loopback port 0 takes a free port, giving the echoes a fixed address to come back
    // to.
    QUdpSocket console;
    QVERIFY(console.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // Raw non-ASCII bytes and an empty datagram included; each must come back byte for byte, in
    // send order, from the agent's own port.
    const QByteArray datagrams[] = {QByteArray("\x01\x02\xff", 3), QByteArray("second"), QByteArray()};
    for (const QByteArray& datagram : datagrams)
        console.writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), agent.port());
    for (const QByteArray& datagram : datagrams) {
        QTRY_VERIFY_WITH_TIMEOUT(console.hasPendingDatagrams(), 3000);
        // The buffer is sized from the pending datagram; for the empty one that is 0 and the echo
        // ends up empty.
        QByteArray echo(int(console.pendingDatagramSize()), Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        echo.resize(int(console.readDatagram(echo.data(), echo.size(), &from, &fromPort)));
        QCOMPARE(echo, datagram);
        QCOMPARE(fromPort, agent.port());
    }
    QVERIFY(agent.log().contains(
        QStringLiteral("(NOT COMMAND) (void UdpServer::readData()) (udpserver-")));
    // The log shows the received bytes as lowercase hex separated by spaces, here from the first
    // datagram.
    QVERIFY(agent.log().contains(QStringLiteral("): Received via UDP: 01 02 ff\n")));
}

void TestDaemon::commandLineArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("portMessage");
    QTest::addColumn<bool>("debug");

    // portMessage is expected when the first argument is not a usable port (70000, "abc"); debug
    // only with exactly two arguments whose second is "TRUE" or "1"; "yes" or a third argument
    // turns it off.
    QTest::newRow("no arguments") << QStringList() << false << false;
    QTest::newRow("port above 65535") << QStringList{"70000"} << true << false;
    QTest::newRow("TRUE switches debug on") << QStringList{"12345", "TRUE"} << false << true;
    QTest::newRow("1 switches debug on") << QStringList{"12345", "1"} << false << true;
    QTest::newRow("yes does not") << QStringList{"12345", "yes"} << false << false;
    QTest::newRow("three arguments do not") << QStringList{"12345", "true", "extra"} << false << false;
    QTest::newRow("bad port, debug on") << QStringList{"abc", "true"} << true << true;
}

void TestDaemon::commandLineArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, portMessage);
    QFETCH(bool, debug);

    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start(arguments));  // listens on the settings port whatever the argument says
    QCOMPARE(agent.request("GETVER#"), QStringLiteral("AgentReply$#0$#8.1$#"));
    QCOMPARE(agent.stop(), 0);

    const QString log = agent.log();
    // MultilineOption lets ^ and $ match at each log line; the line needs a timestamp with
    // milliseconds and the main() source tag, and names the default port 45668.
    static const QRegularExpression portLine(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \(NOT COMMAND\) \(int main\(int, char\*\*\)\) \(main-\d+\): )"
        R"(Incorrect server port, using the default port 45668$)"),
                                             QRegularExpression::MultilineOption);
    QCOMPARE(portLine.match(log).hasMatch(), portMessage);
    static const QRegularExpression shortLine(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} TCP server is running on port (\d+)$)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch running = shortLine.match(log);
    QCOMPARE(running.hasMatch(), debug);
    if (debug) {
        QCOMPARE(running.captured(1).toInt(), int(agent.port()));
        // The shutdown lines name the command-line port.
        const QString commandLinePort = arguments.at(0) == QLatin1String("abc") ? QStringLiteral("45668") : arguments.at(0);
        QVERIFY(log.contains(QStringLiteral(" TCP server stopped on port %1\n").arg(commandLinePort)));
    }
}

void TestDaemon::russianLocaleTranslatesTheLog()
{
    Agent agent;
    agent.writeIni();
    // Both variables select Russian; "abc" forces the port message and "true" the running line, so
    // both translated lines can be checked.
    agent.setEnv(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    agent.setEnv(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    QVERIFY(agent.start({QStringLiteral("abc"), QStringLiteral("true")}));
    QCOMPARE(agent.stop(), 0);
    const QString log = agent.log();
    QVERIFY2(log.contains(QStringLiteral("Неверный порт сервера, используется порт по умолчанию 45668")),
             qPrintable(log));
    // The translated running line still carries the port actually listened on.
    QVERIFY(log.contains(QStringLiteral("TCP-сервер запущен на порту %1").arg(agent.port())));
}

void TestDaemon::portInUseEndsTheProcess_data()
{
    // holdTcp chooses which protocol the test occupies on the agent's port before it starts.
    QTest::addColumn<bool>("holdTcp");
    QTest::newRow("TCP port taken") << true;
    QTest::newRow("UDP port taken") << false;
}

void TestDaemon::portInUseEndsTheProcess()
{
    QFETCH(bool, holdTcp);
    Agent agent;
    agent.writeIni();
    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    // Only one protocol is held, so each row shows that failing to bind that protocol alone ends
    // the process.
    if (holdTcp)
        QVERIFY(tcpHolder.listen(QHostAddress::Any, agent.port()));
    else
        QVERIFY(udpHolder.bind(QHostAddress::Any, agent.port()));
    // Both the daemon and the starting process exit with 1, so a failed start is reported to the
    // caller rather than the 0 seen in the start test.
    QCOMPARE(agent.runUntilExit({debugArg(agent), QStringLiteral("true")}), 1);
    QCOMPARE(agent.launcherStatus(), 1);
    QVERIFY(agent.log().contains(holdTcp ? QStringLiteral("Failed to start TCP server: ")
                                         : QStringLiteral("Failed to start the UDP server: ")));
}

void TestDaemon::queryClientExitStatus()
{
    Agent agent;
    agent.writeIni(QStringLiteral("UsePasswd=true\nPasswd=%1\n").arg(encode(QStringLiteral("pw"))));
    QVERIFY(agent.start());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(agent.port());
    // Exit codes traced: 0 with a reply, 1 with an error reply, 2 with no output when the "-t 0.5"
    // wait ends on a dropped request (NOSUCH# with the right password), 3 when nothing listens on
    // the port; "-u" sends over UDP and prints the echo.
    const struct
    {
        QStringList arguments;
        int status;
        QString output;
    } cases[] = {
        {{QStringLiteral("-p"), QStringLiteral("pw"), target, QStringLiteral("GETVER#")}, 0,
         QStringLiteral("AgentReply$#0$#8.1$#\n")},
        {{target, QStringLiteral("GETVER#")}, 1, QStringLiteral("AgentError$#5\n")},
        {{QStringLiteral("-t"), QStringLiteral("0.5"), target, QStringLiteral("NOSUCH#")}, 1,
         QStringLiteral("AgentError$#5\n")},
        {{QStringLiteral("-t"), QStringLiteral("0.5"), QStringLiteral("-p"), QStringLiteral("pw"), target,
          QStringLiteral("NOSUCH#")},
         2, QString()},
        {{QStringLiteral("-u"), target, QStringLiteral("alive?")}, 0, QStringLiteral("alive?\n")},
        {{QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort()), QStringLiteral("GETVER#")}, 3, QString()},
    };
    for (const auto& step : cases) {
        QProcess query;
        query.start(QStringLiteral(HOSTALYX_QUERY_BINARY), step.arguments);
        // Each query run gets at most 10 seconds to finish.
        QVERIFY(query.waitForFinished(10000));
        QCOMPARE(query.exitCode(), step.status);
        QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()), step.output);
    }
}

void TestDaemon::stopsPromptlyWhileAToolHangs()
{
    Agent agent;
    agent.writeIni();
    const QString marker = agent.root() + QStringLiteral("/free.pid");
    // The fake free writes its own pid and then execs sleep, so that pid is the hanging process.
    agent.addFakeTool(QStringLiteral("free"), QStringLiteral("#!/bin/sh\necho $$ > %1\nexec sleep 60\n").arg(marker));
    QVERIFY(agent.start());
    AgentClient console(agent.port());
    console.send("GETMEM#0");
    // Waits for a non-empty file, since the file can exist before the pid is written into it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFile(marker).size() > 0, 5000);
    QFile pidFile(marker);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t tool = pid_t(pidFile.readAll().trimmed().toInt());

    // The worker is waiting on the tool: the agent ends the tool, lets the thread finish and exits.
    QCOMPARE(agent.stop(SIGTERM, 5000), 0);
    QFile toolStat(QStringLiteral("/proc/%1/stat").arg(tool));
    // Afterwards the tool is either gone, so its stat cannot be opened, or a zombie, shown by
    // state Z after the ")" that closes the command name.
    QVERIFY(!toolStat.open(QIODevice::ReadOnly) || toolStat.readAll().contains(") Z "));
}

void TestDaemon::sequentialRequestsAreAllAnswered()
{
    // A console polling one host sends the next request the moment a reply arrives: the slot of a
    // command whose reply has been sent is free again, so none of these may be dropped.
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    AgentClient console(agent.port());
    // 3000 GETVER round trips, each allowed 3000 ms; the failure message names the request index.
    for (int i = 0; i < 3000; ++i) {
        console.send("GETVER#");
        const QString reply = console.reply(3000);
        QVERIFY2(reply == QStringLiteral("AgentReply$#0$#8.1$#"), qPrintable(QStringLiteral("request %1").arg(i)));
    }
    // GETMEM#0 runs a tool, as stopsPromptlyWhileAToolHangs shows, so these check that answered
    // tool-backed requests also free their slot.
    for (int i = 0; i < 300; ++i) {
        console.send("GETMEM#0");
        QVERIFY2(console.reply(5000).startsWith(QStringLiteral("AgentReply$#0$#")),
                 qPrintable(QStringLiteral("request %1").arg(i)));
    }
}

// Generates a main that runs the tests under QCoreApplication, without a GUI; the .moc include is
// needed because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestDaemon)
#include "tst_daemon.moc"
