// The pure parts of PING, RUNAPP, RUNSCRIPT and TURNOFF: the reply-line parser of ping over recorded
// outputs, argument splitting, time-outs, and the script file's name and content.
#include "workers/ping.h"
#include "workers/runapp.h"
#include "workers/runscript.h"
#include "workers/turnoff.h"

#include <QFile>
#include <QtTest>

#include <climits>

namespace {

QString fixture(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/ping/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

const QString Banner = QStringLiteral("PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n");

} // namespace

class TestActions : public QObject
{
    Q_OBJECT
private slots:
    void parsePingOutput_data();
    void parsePingOutput();
    void pingArguments_data();
    void pingArguments();
    void applicationArguments_data();
    void applicationArguments();
    void timeouts_data();
    void timeouts();
    void scriptText();
    void scriptContent_data();
    void scriptContent();
    void scriptFileName();
    void turnOffCommand_data();
    void turnOffCommand();
};

void TestActions::parsePingOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("pingResult");
    QTest::addColumn<uint>("ttl");
    QTest::addColumn<QString>("summaryRtt");  // as the reply prints it
    QTest::addColumn<QString>("otherLine");

    QTest::newRow("Debian loopback, three replies")
        << fixture(QStringLiteral("debian-iputils-20221126-i1-s32-c3-loopback.txt")) << -1 << 64u << "0.156" << "";
    QTest::newRow("twenty sub-millisecond replies are summed, not averaged")
        << fixture(QStringLiteral("centos77-localhost-20-replies-O.txt")) << -1 << 64u << "0.951" << "";
    QTest::newRow("no reply, an unreachable notice only")
        << fixture(QStringLiteral("ubuntu-2010-destination-host-unreachable-errors-c1.txt")) << 0 << 0u << "0"
        << "From 192.168.10.199 icmp_seq=1 Destination Host Unreachable";
    QTest::newRow("Russian statistics block after the blank line is never read")
        << fixture(QStringLiteral("ru-hand-made-summary-from-debian-loopback.txt")) << -1 << 64u << "0.156" << "";
    QTest::newRow("unreachable notice among answered packets")
        << Banner + QStringLiteral("64 bytes from 192.0.2.1: icmp_seq=1 ttl=64 time=10.0 ms\n"
                                   "From 192.0.2.9 icmp_seq=2 Destination Host Unreachable\n"
                                   "64 bytes from 192.0.2.1: icmp_seq=3 ttl=64 time=12.5 ms\n\n")
        << -1 << 64u << "22.5" << "From 192.0.2.9 icmp_seq=2 Destination Host Unreachable";
    QTest::newRow("lost packet: only the answered time counts, the last notice stays")
        << Banner + QStringLiteral("64 bytes from 192.0.2.1: icmp_seq=1 ttl=57 time=10.2 ms\n"
                                   "no answer yet for icmp_seq=2\n"
                                   "no answer yet for icmp_seq=3\n"
                                   "64 bytes from 192.0.2.1: icmp_seq=4 ttl=58 time=30.15 ms\n\n"
                                   "--- 192.0.2.1 ping statistics ---\n")
        << -1 << 58u << "40.35" << "no answer yet for icmp_seq=3";
    QTest::newRow("duplicate replies are summed too")
        << Banner + QStringLiteral("64 bytes from 192.0.2.1: icmp_seq=1 ttl=64 time=1.5 ms\n"
                                   "64 bytes from 192.0.2.1: icmp_seq=1 ttl=63 time=2.25 ms (DUP!)\n\n")
        << -1 << 63u << "3.75" << "";
    QTest::newRow("old client writing icmp_req=")
        << Banner + QStringLiteral("64 bytes from 192.168.1.1: icmp_req=1 ttl=255 time=0.345 ms\n"
                                   "64 bytes from 192.168.1.1: icmp_req=2 ttl=255 time=0.301 ms\n\n")
        << -1 << 255u << "0.646" << "";
    QTest::newRow("reply after the first blank line is not read")
        << Banner + QStringLiteral("64 bytes from 192.0.2.1: icmp_seq=1 ttl=64 time=1 ms\n"
                                   "   \n"
                                   "64 bytes from 192.0.2.1: icmp_seq=2 ttl=32 time=1000 ms\n")
        << -1 << 64u << "1" << "";
    QTest::newRow("line ends and indentation are trimmed")
        << QStringLiteral("PING x\r\n  64 bytes from x: icmp_seq=1 ttl=61 time=7.5 ms  \r\n\r\n") << -1 << 61u
        << "7.5" << "";
    QTest::newRow("large sum in the general number format")
        << Banner + QStringLiteral("64 bytes from x: icmp_seq=1 ttl=64 time=999999.5 ms\n"
                                   "64 bytes from x: icmp_seq=2 ttl=64 time=0.5 ms\n")
        << -1 << 64u << "1e+06" << "";
    QTest::newRow("upper-case TTL= is read where it stands")
        << Banner + QStringLiteral("64 bytes from x: icmp_seq=1 TTL=128 Time=2 ms\n") << -1 << 128u << "2" << "";
    QTest::newRow("TTL at the end of the line keeps the last TTL")
        << Banner + QStringLiteral("64 bytes from x: icmp_seq=1 ttl=60 time=1 ms\n"
                                   "64 bytes from x: icmp_seq=2 time=2 ms ttl=70\n")
        << -1 << 60u << "3" << "";
    QTest::newRow("TTL that is no number gives 0")
        << Banner + QStringLiteral("64 bytes from x: icmp_seq=1 ttl=64 time=1 ms\n"
                                   "64 bytes from x: icmp_seq=2 ttl=6x4 time=1 ms\n")
        << -1 << 0u << "2" << "";
    QTest::newRow("times that are no numbers add nothing")
        << Banner + QStringLiteral("64 bytes from x: icmp_seq=1 ttl=64 time=1,5 ms\n"
                                   "64 bytes from x: icmp_seq=2 ttl=64 time=nan ms\n"
                                   "64 bytes from x: icmp_seq=3 ttl=64 time=inf ms\n")
        << -1 << 64u << "0" << "";
    QTest::newRow("time without a unit after it adds nothing")
        << Banner + QStringLiteral("64 bytes from x: icmp_seq=1 ttl=64 time=5\n") << -1 << 64u << "0" << "";
    QTest::newRow("banner only") << Banner << 0 << 0u << "0" << "";
    QTest::newRow("no output at all") << QString() << 0 << 0u << "0" << "";
    QTest::newRow("the first line is the banner, whatever it says")
        << QStringLiteral("64 bytes from x: icmp_seq=1 ttl=64 time=5 ms\n") << 0 << 0u << "0" << "";
}

void TestActions::parsePingOutput()
{
    QFETCH(QString, output);
    QFETCH(int, pingResult);
    QFETCH(uint, ttl);
    QFETCH(QString, summaryRtt);
    QFETCH(QString, otherLine);

    const PingReplies replies = ::parsePingOutput(output);
    QCOMPARE(replies.pingResult, pingResult);
    QCOMPARE(replies.ttl, ttl);
    QCOMPARE(QString::number(replies.summaryRtt, 'g', 6), summaryRtt);
    QCOMPARE(replies.otherLine, otherLine);
}

void TestActions::pingArguments_data()
{
    QTest::addColumn<uint>("intervalMs");
    QTest::addColumn<QString>("seconds");

    QTest::newRow("whole seconds") << 2000u << "2";
    QTest::newRow("part of a second is dropped") << 1999u << "1";
    QTest::newRow("below a second gives 0") << 500u << "0";
}

void TestActions::pingArguments()
{
    QFETCH(uint, intervalMs);
    QFETCH(QString, seconds);
    QCOMPARE(::pingArguments(QStringLiteral("192.0.2.1"), 32, intervalMs, 4),
             QStringList({"-i", seconds, "-s", "32", "-c", "4", "192.0.2.1"}));
}

void TestActions::applicationArguments_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("list");

    QTest::newRow("empty string is one empty argument") << "" << QStringList{""};
    QTest::newRow("single spaces") << "-a 5 file" << QStringList{"-a", "5", "file"};
    QTest::newRow("two spaces give an empty argument") << "a  b" << QStringList{"a", "", "b"};
    QTest::newRow("leading and trailing space") << " a " << QStringList{"", "a", ""};
    QTest::newRow("quotes are not special") << "\"a b\"" << QStringList{"\"a", "b\""};
}

void TestActions::applicationArguments()
{
    QFETCH(QString, arguments);
    QFETCH(QStringList, list);
    QCOMPARE(::applicationArguments(arguments), list);
}

void TestActions::timeouts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("runAppMs");     // the field in milliseconds
    QTest::addColumn<int>("runScriptMs");  // the field in seconds

    QTest::newRow("number") << "5" << 5 << 5000;
    QTest::newRow("zero") << "0" << 0 << 0;
    QTest::newRow("no number") << "abc" << 10000 << 10000;
    QTest::newRow("empty") << "" << 10000 << 10000;
    QTest::newRow("negative would wait for ever") << "-1" << 10000 << 10000;
    QTest::newRow("line end sent by the console") << "7\r\n" << 7 << 7000;
    QTest::newRow("too large for an int") << "99999999999" << 10000 << 10000;
    QTest::newRow("seconds beyond the millisecond range are capped") << "2147484" << 2147484 << INT_MAX;
}

void TestActions::timeouts()
{
    QFETCH(QString, field);
    QFETCH(int, runAppMs);
    QFETCH(int, runScriptMs);
    QCOMPARE(runAppTimeoutMs(field), runAppMs);
    QCOMPARE(scriptTimeoutMs(field), runScriptMs);
}

void TestActions::scriptText()
{
    QCOMPARE(scriptTextFromRequest(QStringLiteral("A=5$%B=7$%R=$((A+B))")), QStringLiteral("A=5\nB=7\nR=$((A+B))"));
    QCOMPARE(scriptTextFromRequest(QStringLiteral("echo $HOME")), QStringLiteral("echo $HOME"));
}

void TestActions::scriptContent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("returnValueName");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("with a variable to return")
        << "A=5\nB=7\nR=$((A+B))" << "R" << QByteArray("#!/bin/bash\n\nA=5\nB=7\nR=$((A+B))\necho $R\n");
    QTest::newRow("nothing to return") << "echo hi" << "" << QByteArray("#!/bin/bash\n\necho hi\n");
    QTest::newRow("empty script") << "" << "" << QByteArray("#!/bin/bash\n\n\n");
    QTest::newRow("Cyrillic in UTF-8") << "V=привет" << "V"
                                       << QByteArray("#!/bin/bash\n\nV=\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n"
                                                     "echo $V\n");
}

void TestActions::scriptContent()
{
    QFETCH(QString, text);
    QFETCH(QString, returnValueName);
    QFETCH(QByteArray, content);
    QCOMPARE(::scriptContent(text, returnValueName), content);
}

void TestActions::scriptFileName()
{
    QCOMPARE(::scriptFileName(QStringLiteral("/tmp"), 1733530000123), QStringLiteral("/tmp/script_1733530000123"));
    QCOMPARE(::scriptFileName(QStringLiteral("/tmp"), 1733530000123, QStringLiteral("9f3a")),
             QStringLiteral("/tmp/script_1733530000123_9f3a"));
}

void TestActions::turnOffCommand_data()
{
    QTest::addColumn<uint>("selector");
    QTest::addColumn<QString>("command");

    QTest::newRow("0 reboots") << 0u << "shutdown -r now";
    QTest::newRow("1 powers off") << 1u << "shutdown -P now";
    QTest::newRow("2 only warns") << 2u << "shutdown -k +1 Reboot after 1 min";
    QTest::newRow("3 powers off") << 3u << "shutdown -P now";
    QTest::newRow("largest powers off") << 4294967295u << "shutdown -P now";
}

void TestActions::turnOffCommand()
{
    QFETCH(uint, selector);
    QFETCH(QString, command);
    QCOMPARE(::turnOffCommand(selector), command);
}

QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
