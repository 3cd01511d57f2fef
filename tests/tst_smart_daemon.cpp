// GETSMARTDRVLIST, GETSMART, GETSMARTATTRLIST and GETSMARTPARAM through the real daemon: a fake
// smartctl that prints recorded reports and exits with a chosen status, and the host's own smartctl.
#include "agentharness.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// QFINDTESTDATA looks the fixture up next to the test source and build directory and yields an
// empty string if it is absent, so a missing fixture shows up as a failing cat in the fake script,
// not as a crash here.
QString testData(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + name);
}

// One answer of the fake smartctl: for these arguments, run this shell command and exit so.
struct Answer
{
    // Compared verbatim inside single quotes against "$*", which joins the arguments with single
    // spaces, so "-a /dev/sda" matches only exactly that argument list and must itself contain no
    // single quote.
    QString arguments;
    // Raw shell text placed before "; exit", so it may use its own quoting, as printsReport and
    // printsText do.
    QString command;
    int status;
};

// The path is single-quoted so spaces in it stay one word; a path containing a single quote would
// break the generated script.
QString printsReport(const QString& fixture)
{
    return QStringLiteral("cat '") + testData(fixture) + QLatin1Char('\'');
}

// `text` without single quotes; "\n" in it is a line feed.
QString printsText(const QString& text)
{
    // printf's %b expands backslash escapes at run time, which is why callers write "\\n" in C++:
    // the script then holds a backslash and n, and printf turns them into a line feed.
    return QStringLiteral("printf '%b' '") + text + QLatin1Char('\'');
}

// Builds a POSIX sh script with one case branch per answer, tried in order. For example {"-a
// /dev/sda", "cat 'x'", 0} becomes the branch "'-a /dev/sda') cat 'x'; exit 0;;". Any argument
// list the daemon sends that no answer names falls through to the message and exit 1, so such a
// call surfaces as a status-1 failure in the reply.
QString fakeSmartctl(const QList<Answer>& answers)
{
    QString script = QStringLiteral("#!/bin/sh\ncase \"$*\" in\n");
    for (const Answer& answer : answers)
        script += QLatin1Char('\'') + answer.arguments + QStringLiteral("') ") + answer.command +
                  QStringLiteral("; exit ") + QString::number(answer.status) + QStringLiteral(";;\n");
    return script + QStringLiteral("esac\necho \"fake smartctl: unexpected arguments: $*\"\nexit 1\n");
}

// Fixture paths relative to the data directory, resolved through testData by printsReport.
const QString Liteon = QStringLiteral("getsmart/liteon-ssd-lct512-smartctl66.txt");
const QString SamsungOld = QStringLiteral("getsmart/samsung-hd502hi-pending-lifetime-minmax-smartctl538-forum.txt");
const QString SeagateBrief =
    QStringLiteral("getsmart/st2000dm006-x-brief-format-swiss-apostrophe-capacity-smartctl70.txt");
const QString Pm981 = QStringLiteral("getsmart/samsung-pm981-two-temp-sensors-smartctl70.txt");
const QString Sn730Warning = QStringLiteral("getsmart/hand-made-wd-sn730-critical-warning-0x04.txt");
const QString NoSuchDevice = QStringLiteral("getsmart/debian-smartctl73-no-such-device-exit2.txt");
const QString Pm883 = QStringLiteral("getsmartdrvlist/samsung-pm883-sata-ssd-smartctl66-debian.txt");
const QString Toshiba = QStringLiteral("getsmartdrvlist/toshiba-thnsnj256-sata-ssd-smartctl65.txt");
const QString UsbBridge = QStringLiteral("getsmartdrvlist/usb-bridge-unknown-smartctl74.txt");

// Expected GETSMART reply for the SamsungOld report: verdict 1, then records separated by "$:",
// each an attribute ID followed by three numbers joined with "$%", with "$:" also closing the last
// record.
const QString SamsungOldFailing = QStringLiteral("AgentReply$#1$#187$%100$%0$%10369$:197$%99$%0$%44$:$#");
// Must equal the NoSuchDevice fixture as the daemon flattens it: every line feed of the report
// becomes "$%", including the one ending the blank line.
const QString NoSuchDeviceText =
    QStringLiteral("smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.18.44-fc-v1607] (local build)$%"
                   "Copyright (C) 2002-22, Bruce Allen, Christian Franke, www.smartmontools.org$%$%"
                   "Smartctl open device: /dev/sdz failed: No such device$%");

struct Run
{
    // Stays -1 when smartctl could not be started, did not finish within the timeout or ended
    // abnormally; output then stays empty.
    int status = -1;
    QString output;
};

// Runs the host's smartctl directly so the real-smartctl tests know what the daemon should have
// seen; only standard output is kept, because QProcess keeps the channels separate by default.
Run runSmartctl(const QStringList& arguments)
{
    QProcess smartctl;
    smartctl.start(QStringLiteral("smartctl"), arguments);
    Run run;
    // If start fails, waitForFinished returns false, so both the timeout and a missing binary
    // leave the Run at its defaults.
    if (smartctl.waitForFinished(60000) && smartctl.exitStatus() == QProcess::NormalExit) {
        run.status = smartctl.exitCode();
        run.output = QString::fromUtf8(smartctl.readAllStandardOutput());
    }
    return run;
}

// The first whole disk of this host, as smartctl is asked about it ("/dev/vda").
QString firstDisk()
{
    // Prefixes of /sys/block names that are skipped; they match by prefix, so "sr" skips "sr0" and
    // "md" skips "md127", while "mmcblk0" is kept.
    static const QStringList virtualDevices = {QStringLiteral("loop"), QStringLiteral("ram"), QStringLiteral("zram"),
                                               QStringLiteral("dm-"),  QStringLiteral("md"),  QStringLiteral("nbd"),
                                               QStringLiteral("sr")};
    // Sorted by name so the choice is deterministic: with "sda" and "vda" both present, "/dev/sda"
    // is returned.
    const QStringList names =
        QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const bool isVirtual = std::any_of(virtualDevices.begin(), virtualDevices.end(),
                                           [&name](const QString& prefix) { return name.startsWith(prefix); });
        if (!isVirtual)
            return QStringLiteral("/dev/") + name;
    }
    // Empty when every entry is virtual or /sys/block cannot be read; realSmartctlOnTheFirstDisk
    // then skips.
    return QString();
}

} // namespace

// Every slot starts its own Agent, so no state passes between rows or tests; the *_data slots feed
// the like-named slots row by row.
class SmartDaemon : public QObject
{
    Q_OBJECT
private slots:
    void healthAttributesAndValues_data();
    void healthAttributesAndValues();
    void driveList_data();
    void driveList();
    void valueRequestNeedsTheAttributeField();
    void debugLogShowsWhatTheReplyLeavesOut_data();
    void debugLogShowsWhatTheReplyLeavesOut();
    void realSmartctlDriveList();
    void realSmartctlOnTheFirstDisk();
};

void SmartDaemon::healthAttributesAndValues_data()
{
    // Each row: the script installed as smartctl, the raw request sent to the daemon and the exact
    // reply expected.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");

    // Each fake here answers only "-a <device>", so if the daemon invoked smartctl with any other
    // arguments it would get the fallback exit 1 and the reply would not match.
    auto answering = [](const QString& device, const QString& command, int status) {
        return fakeSmartctl({{QStringLiteral("-a ") + device, command, status}});
    };
    const QString sda = QStringLiteral("/dev/sda");

    // A healthy verdict carries a single space as its record field, while a failing verdict
    // without records has an empty field, as the exit-8 and NVMe rows expect.
    QTest::newRow("healthy drive") << answering(sda, printsReport(Liteon), 0) << QByteArray("GETSMART#/dev/sda")
                                   << QStringLiteral("AgentReply$#0$# $#");
    QTest::newRow("failing drive with its records")
        << answering(sda, printsReport(SamsungOld), 0) << QByteArray("GETSMART#/dev/sda") << SamsungOldFailing;
    // The rows map smartctl's exit status: 32 and 64 are read like 0, 8 and 16 make the verdict
    // failing, 2 and 12 become errors.
    QTest::newRow("exit 64 (error log entries): parsed as with 0")
        << answering(sda, printsReport(SamsungOld), 64) << QByteArray("GETSMART#/dev/sda") << SamsungOldFailing;
    QTest::newRow("exit 32 (below threshold in the past): still healthy")
        << answering(sda, printsReport(Liteon), 32) << QByteArray("GETSMART#/dev/sda")
        << QStringLiteral("AgentReply$#0$# $#");
    // The Liteon report yields a healthy verdict at exit 0, so here the status alone makes it
    // failing, and no records are listed.
    QTest::newRow("exit 8 (health self-assessment failing): failing without records")
        << answering(sda, printsReport(Liteon), 8) << QByteArray("GETSMART#/dev/sda")
        << QStringLiteral("AgentReply$#1$#$#");
    // The SamsungOld report already holds the failing records, so exit 16 gives the same reply as
    // exit 0.
    QTest::newRow("exit 16 (pre-failure attribute at threshold): failing with the records found")
        << answering(sda, printsReport(SamsungOld), 16) << QByteArray("GETSMART#/dev/sda") << SamsungOldFailing;
    QTest::newRow("NVMe critical warning: failing with an empty list")
        << answering(QStringLiteral("/dev/nvme0"), printsReport(Sn730Warning), 0) << QByteArray("GETSMART#/dev/nvme0")
        << QStringLiteral("AgentReply$#1$#$#");
    // The same report under an sd name gets the same reply as under /dev/nvme0, so the verdict
    // follows the report, not the device name.
    QTest::newRow("NVMe drive behind a USB bridge")
        << answering(QStringLiteral("/dev/sdb"), printsReport(Sn730Warning), 0) << QByteArray("GETSMART#/dev/sdb")
        << QStringLiteral("AgentReply$#1$#$#");
    // Errors read "(status) smartctl -a: " followed by the report with its line feeds turned into
    // "$%".
    QTest::newRow("exit 2: the report flattened into the error text")
        << answering(QStringLiteral("/dev/sdz"), printsReport(NoSuchDevice), 2) << QByteArray("GETSMART#/dev/sdz")
        << QStringLiteral("AgentError$#(2) smartctl -a: ") + NoSuchDeviceText;
    // 12 includes the failing-health bit 8, yet the row expects an error, so the error case wins
    // over the verdict.
    QTest::newRow("exit 12 (a command failed on a failing drive): error")
        << answering(sda, printsText(QStringLiteral("SMART Status command failed\\nSMART overall-health: FAILED!\\n")),
                     12)
        << QByteArray("GETSMART#/dev/sda")
        << QStringLiteral("AgentError$#(12) smartctl -a: SMART Status command failed$%SMART overall-health: FAILED!$%");
    // "true" prints nothing and exits 0; an empty report counts as healthy.
    QTest::newRow("empty report: healthy") << answering(sda, QStringLiteral("true"), 0)
                                           << QByteArray("GETSMART#/dev/sda") << QStringLiteral("AgentReply$#0$# $#");
    // exec replaces the shell with the helper, so the daemon's smartctl process is the helper
    // itself; the expected error carries no status number.
    QTest::newRow("smartctl killed by a signal")
        << answering(sda, QStringLiteral("exec '%1' --signal 9").arg(QStringLiteral(FAKETOOL_BINARY)), 0)
        << QByteArray("GETSMART#/dev/sda") << QStringLiteral("AgentError$#Process ended unexpectedly");

    // Underscores become spaces and duplicate names are kept, as with "Used Reserved Block Count"
    // for both 178 and 179; each entry is the name, "$:", the ID, then "$%".
    QTest::newRow("attribute list")
        << answering(sda, printsReport(Liteon), 0) << QByteArray("GETSMARTATTRLIST#/dev/sda")
        << QStringLiteral("AgentReply$#0$#Reallocated Sector Count$:5$%Power On Hours Count$:9$%Power Cycle Count$:12$%"
                          "Program Fail Count$:175$%Erase Fail Count$:176$%Wear Leveling Count$:177$%"
                          "Used Reserved Block Count$:178$%Used Reserved Block Count$:179$%"
                          "Unused Reserved Block Count$:180$%Program Fail Count$:181$%Erase Fail Count$:182$%"
                          "Reported Uncorrectable Errors$:187$%Hardware ECC Covered$:195$%Total LBAs Written$:241$%"
                          "Total LBAs Read$:242$%$#");
    // The row also shows names being shortened: "Airflow_Temperature_Cel" is listed as "Airflow
    // Temperature" and "Temperature_Celsius" as "Temperature".
    QTest::newRow("attribute list, exit 64 parsed as with 0")
        << answering(QStringLiteral("/dev/sdc"),
                     printsText(QStringLiteral("ID# ATTRIBUTE_NAME FLAG VALUE WORST THRESH TYPE UPDATED WHEN_FAILED "
                                               "RAW_VALUE\\n190 Airflow_Temperature_Cel 0x0022 073 060 000 Old_age "
                                               "Always - 27\\n194 Temperature_Celsius 0x0022 074 059 000 Old_age "
                                               "Always - 26\\n\\n")),
                     64)
        << QByteArray("GETSMARTATTRLIST#/dev/sdc")
        << QStringLiteral("AgentReply$#0$#Airflow Temperature$:190$%Temperature$:194$%$#");
    // Every NVMe entry carries 0 as its ID; the double space in "Warning  Comp." must match
    // exactly.
    QTest::newRow("attribute list of an NVMe drive, newest first")
        << answering(QStringLiteral("/dev/nvme0"), printsReport(Pm981), 0) << QByteArray("GETSMARTATTRLIST#/dev/nvme0")
        << QStringLiteral("AgentReply$#0$#Temperature Sensor 2$:0$%Temperature Sensor 1$:0$%"
                          "Critical Comp. Temperature Time$:0$%Warning  Comp. Temperature Time$:0$%"
                          "Error Information Log Entries$:0$%Media and Data Integrity Errors$:0$%Unsafe Shutdowns$:0$%"
                          "Power On Hours$:0$%Power Cycles$:0$%Controller Busy Time$:0$%Host Write Commands$:0$%"
                          "Host Read Commands$:0$%Data Units Written$:0$%Data Units Read$:0$%Percentage Used$:0$%"
                          "Available Spare Threshold$:0$%Available Spare$:0$%Temperature$:0$%Critical Warning$:0$%$#");
    // A report without an attribute table gives an empty list at status 0, not an error.
    QTest::newRow("attribute list of a drive without S.M.A.R.T. data: empty")
        << answering(sda,
                     printsText(QStringLiteral("SMART support is: Unavailable - device lacks SMART capability.\\n")), 0)
        << QByteArray("GETSMARTATTRLIST#/dev/sda") << QStringLiteral("AgentReply$#0$#$#");
    QTest::newRow("attribute list, exit 2") << answering(QStringLiteral("/dev/sdz"), printsReport(NoSuchDevice), 2)
                                            << QByteArray("GETSMARTATTRLIST#/dev/sdz")
                                            << QStringLiteral("AgentError$#(2) smartctl -a: ") + NoSuchDeviceText;

    // A GETSMARTPARAM reply holds a leading number, here 42, then one record: the requested ID and
    // three numbers.
    QTest::newRow("value and temperature")
        << answering(sda, printsReport(SeagateBrief), 0) << QByteArray("GETSMARTPARAM#/dev/sda#240")
        << QStringLiteral("AgentReply$#42$#240$%100$%0$%20529$#");
    // The leading 27 differs from 26, the last number of record 194, so the leading field is not
    // simply taken from the requested row.
    QTest::newRow("value, exit 64 parsed as with 0")
        << answering(sda, printsReport(SamsungOld), 64) << QByteArray("GETSMARTPARAM#/dev/sda#194")
        << QStringLiteral("AgentReply$#27$#194$%74$%0$%26$#");
    QTest::newRow("value of a drive without temperature row")
        << answering(sda, printsReport(Liteon), 0) << QByteArray("GETSMARTPARAM#/dev/sda#9")
        << QStringLiteral("AgentReply$#0$#9$%100$%0$%2376$#");
    // The request still ends in '#' with an empty attribute; valueRequestNeedsTheAttributeField
    // covers the request that lacks that field.
    QTest::newRow("NVMe temperature by the empty attribute")
        << answering(QStringLiteral("/dev/nvme0"), printsReport(Pm981), 0) << QByteArray("GETSMARTPARAM#/dev/nvme0#")
        << QStringLiteral("AgentReply$#49$#0$%0$%0$%49$#");
    // A missing attribute keeps the leading 0 and leaves the record empty, while the empty report
    // below leaves both fields empty.
    QTest::newRow("attribute the drive does not have")
        << answering(sda, printsReport(Liteon), 0) << QByteArray("GETSMARTPARAM#/dev/sda#199")
        << QStringLiteral("AgentReply$#0$#$#");
    QTest::newRow("value from an empty report")
        << answering(sda, QStringLiteral("true"), 0) << QByteArray("GETSMARTPARAM#/dev/sda#194")
        << QStringLiteral("AgentReply$#$#$#");
    QTest::newRow("value, exit 2") << answering(QStringLiteral("/dev/sdz"), printsReport(NoSuchDevice), 2)
                                   << QByteArray("GETSMARTPARAM#/dev/sdz#194")
                                   << QStringLiteral("AgentError$#(2) smartctl -a: ") + NoSuchDeviceText;
}

void SmartDaemon::healthAttributesAndValues()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    // The fake is installed before start(), which every test in this class does in that order.
    agent.addFakeTool(QStringLiteral("smartctl"), script);
    QVERIFY(agent.start());
    // The reply is compared whole, so every separator and trailing "$#" counts.
    QCOMPARE(agent.request(request), reply);
}

void SmartDaemon::driveList_data()
{
    // Each row: a fake answering the scan pass, the "-d nvme" scan pass and one "-i <device>" per
    // found drive, and the exact list reply.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reply");

    // Shared answer for an NVMe scan pass that finds nothing.
    const Answer nvmePassEmpty{QStringLiteral("--scan -d nvme"), QStringLiteral("true"), 0};
    const QString twoSata = printsText(QStringLiteral("/dev/sda -d sat # /dev/sda [SAT], ATA device\\n"
                                                      "/dev/sdb -d sat # /dev/sdb [SAT], ATA device\\n"));
    const QString usbBridgeText =
        QStringLiteral("smartctl 7.4 2024-10-15 r5620 [x86_64-linux-6.17.13-2-pve] (local build)\n"
                       "Copyright (C) 2002-23, Bruce Allen, Christian Franke, www.smartmontools.org\n\n"
                       "/dev/sdd: Unknown USB bridge [0x7825:0xa2a4 (0x4101)]\n"
                       "Please specify device type with the -d option.\n\n"
                       "Use smartctl -h to get a usage summary\n");
    // Entry layout: serial, "=", model, " sn: ", serial, " - ", capacity, "%", device path;
    // entries are joined by "$%".
    const QString pm883Entry =
        QStringLiteral("S47RNA0MC01657=SAMSUNG MZ7KH3T8HALS-00005 sn: S47RNA0MC01657 - 3840 GB%/dev/sda");

    // The drive whose -i call exits 4 is dropped, and the reply stays a success because another
    // drive was read.
    QTest::newRow("two drives, the last one fails: the first is listed")
        << fakeSmartctl({{QStringLiteral("--scan"), twoSata, 0},
                         nvmePassEmpty,
                         {QStringLiteral("-i /dev/sda"), printsReport(Pm883), 0},
                         {QStringLiteral("-i /dev/sdb"), printsReport(UsbBridge), 4}})
        << QStringLiteral("AgentReply$#0$#%1$#").arg(pm883Entry);
    // With no drive readable, the error carries the "S.M.A.R.T.(SMT) Error: " prefix and keeps the
    // report's raw line feeds, unlike GETSMART errors, which use "$%".
    QTest::newRow("the only drive fails: error with its report")
        << fakeSmartctl({{QStringLiteral("--scan"),
                          printsText(QStringLiteral("/dev/sdb -d sat # /dev/sdb [SAT], ATA device\\n")), 0},
                         nvmePassEmpty,
                         {QStringLiteral("-i /dev/sdb"), printsReport(UsbBridge), 4}})
        << QStringLiteral("AgentError$#S.M.A.R.T.(SMT) Error: (4) smartctl -i /dev/sdb: ") + usbBridgeText;
    // /dev/nvme0 appears in both scan outputs but is listed once, after /dev/sda.
    QTest::newRow("SATA and NVMe, the NVMe drive found by both passes listed once")
        << fakeSmartctl({{QStringLiteral("--scan"),
                          printsReport(QStringLiteral("getsmartdrvlist/linuxfabrik-sat-and-nvme-scan.txt")), 0},
                         {QStringLiteral("--scan -d nvme"),
                          printsText(QStringLiteral("/dev/nvme0 -d nvme # /dev/nvme0, NVMe device\\n")), 0},
                         {QStringLiteral("-i /dev/sda"), printsReport(Toshiba), 0},
                         {QStringLiteral("-i /dev/nvme0"), printsReport(Pm981), 0}})
        << QStringLiteral("AgentReply$#0$#359S10DDT7SW=TOSHIBA THNSNJ256GCSU sn: 359S10DDT7SW - 256 GB%/dev/sda$%"
                          "LINUXFABRIK759=SAMSUNG MZVLB512HBJQ-000L7 sn: LINUXFABRIK759 - 512 GB%/dev/nvme0$#");
    // The failing second scan pass does not turn the reply into an error.
    QTest::newRow("smartctl without NVMe refuses the second pass: the first stands")
        << fakeSmartctl(
               {{QStringLiteral("--scan"), printsText(QStringLiteral("/dev/sda -d ata # /dev/sda, ATA device\\n")), 0},
                {QStringLiteral("--scan -d nvme"),
                 printsText(QStringLiteral("=======> INVALID ARGUMENT TO -d: nvme\\n")), 1},
                {QStringLiteral("-i /dev/sda"), printsReport(Toshiba), 0}})
        << QStringLiteral("AgentReply$#0$#359S10DDT7SW=TOSHIBA THNSNJ256GCSU sn: 359S10DDT7SW - 256 GB%/dev/sda$#");
    // Without a serial number the device path stands in for it in both the key and the sn part,
    // and the capacity part is left out.
    QTest::newRow("drive without serial number")
        << fakeSmartctl({{QStringLiteral("--scan"), twoSata, 0},
                         nvmePassEmpty,
                         {QStringLiteral("-i /dev/sda"), printsReport(Pm883), 0},
                         {QStringLiteral("-i /dev/sdb"),
                          printsText(QStringLiteral("Device Model:     XY-500\\nFirmware Version: 1\\n")), 0}})
        << QStringLiteral("AgentReply$#0$#%1$%/dev/sdb=XY-500 sn: /dev/sdb%/dev/sdb$#").arg(pm883Entry);
    // Scan lines starting with '#' name no drive, and no -i answer is given; the expected reply is
    // an empty list at status 0.
    QTest::newRow("no drives")
        << fakeSmartctl({{QStringLiteral("--scan"),
                          printsText(QStringLiteral(
                              "# /dev/nvme0 -d nvme # /dev/nvme0, NVMe device open failed: Permission denied\\n")),
                          0},
                         nvmePassEmpty})
        << QStringLiteral("AgentReply$#0$#$#");
    // A failing first scan is an error without the SMT prefix, with smartctl's output kept as
    // printed, line feed included.
    QTest::newRow("scan fails") << fakeSmartctl({{QStringLiteral("--scan"),
                                                  printsText(QStringLiteral("smartctl: out of memory\\n")), 1}})
                                << QStringLiteral("AgentError$#(1) smartctl --scan: smartctl: out of memory\n");
}

void SmartDaemon::driveList()
{
    QFETCH(QString, script);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(QStringLiteral("smartctl"), script);
    QVERIFY(agent.start());
    // The list request ends with an empty field after '#'.
    QCOMPARE(agent.request("GETSMARTDRVLIST#"), reply);
}

void SmartDaemon::valueRequestNeedsTheAttributeField()
{
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(QStringLiteral("smartctl"),
                      fakeSmartctl({{QStringLiteral("-a /dev/sda"), printsReport(Liteon), 0}}));
    QVERIFY(agent.start());
    AgentClient client(agent.port());
    // No attribute field and no trailing '#': the test then expects the daemon to leave the
    // request unanswered.
    client.send("GETSMARTPARAM#/dev/sda");
    QVERIFY(client.staysSilent());
}

void SmartDaemon::debugLogShowsWhatTheReplyLeavesOut_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");
    // A fragment that must appear somewhere in the daemon's log; it starts at ")" so whatever the
    // log line holds before it is not compared.
    QTest::addColumn<QString>("logLine");

    // Each row's reply is the same empty-looking reply as with plain logging; only the log tells
    // the cases apart.
    QTest::newRow("attribute the drive does not have")
        << QByteArray("GETSMARTPARAM#/dev/sda#199") << QStringLiteral("AgentReply$#0$#$#")
        << QStringLiteral("): errorMessage: S.M.A.R.T.(/dev/sda) Error: 199: parameter not found\n");
    QTest::newRow("drive without attributes")
        << QByteArray("GETSMARTATTRLIST#/dev/sdb") << QStringLiteral("AgentReply$#0$#$#")
        << QStringLiteral("): errorMessage: S.M.A.R.T.(/dev/sdb) Error: Attributes not found\n");
    QTest::newRow("one line per attribute")
        << QByteArray("GETSMARTATTRLIST#/dev/sda") << QStringLiteral("AgentReply$#0$#Reallocated Sector Count$:5$%$#")
        << QStringLiteral("): key: 5, value: Reallocated Sector Count\n");
}

void SmartDaemon::debugLogShowsWhatTheReplyLeavesOut()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    QFETCH(QString, logLine);
    // Written for printsText, hence the doubled backslashes that printf's %b turns into line
    // feeds.
    const QString table =
        QStringLiteral("ID# ATTRIBUTE_NAME FLAG VALUE WORST THRESH TYPE UPDATED WHEN_FAILED RAW_VALUE\\n"
                       "  5 Reallocated_Sector_Ct 0x0033 100 100 010 Pre-fail Always - 0\\n\\n");
    Agent agent;
    agent.writeIni();
    // /dev/sda answers with a one-row table and /dev/sdb with no output, so one fake serves all
    // three rows.
    agent.addFakeTool(QStringLiteral("smartctl"),
                      fakeSmartctl({{QStringLiteral("-a /dev/sda"), printsText(table), 0},
                                    {QStringLiteral("-a /dev/sdb"), QStringLiteral("true"), 0}}));
    // Unlike the other tests, start() gets the port and "true" as arguments; the log lines checked
    // below are expected only from this start.
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    QCOMPARE(agent.request(request), reply);
    // The whole log is printed when the line is missing.
    QVERIFY2(agent.log().contains(logLine), qPrintable(agent.log()));
}

void SmartDaemon::realSmartctlDriveList()
{
    if (QStandardPaths::findExecutable(QStringLiteral("smartctl")).isEmpty())
        QSKIP("smartctl is not installed (scripts/setup.sh installs it)");
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    // A longer timeout than the single-drive requests, since the daemon scans and then queries
    // each drive in turn.
    const QString reply = agent.request("GETSMARTDRVLIST#", 120000);

    const Run plain = runSmartctl({QStringLiteral("--scan")});
    const Run nvme = runSmartctl({QStringLiteral("--scan"), QStringLiteral("-d"), QStringLiteral("nvme")});
    // Only the plain scan must succeed; the "-d nvme" pass may fail on a smartctl without NVMe
    // support, and whatever it printed is still read below.
    QCOMPARE(plain.status, 0);
    QStringList scanned;
    // The device is the first space-separated word, so "/dev/sda -d sat # /dev/sda [SAT], ATA
    // device" yields "/dev/sda"; lines starting with '#' name no drive and are skipped.
    const QStringList lines = (plain.output + nvme.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (!line.trimmed().startsWith(QLatin1Char('#')))
            scanned.append(line.trimmed().section(QLatin1Char(' '), 0, 0));
    if (scanned.isEmpty()) {
        // A virtual machine: smartctl finds no drive at all.
        QCOMPARE(reply, QStringLiteral("AgentReply$#0$#$#"));
        return;
    }
    // A host with drives: each entry names one of them, or none could be read.
    if (reply.startsWith(QLatin1String("AgentError$#S.M.A.R.T.(SMT) Error: ")))
        return;
    QVERIFY2(reply.startsWith(QLatin1String("AgentReply$#0$#")) && reply.endsWith(QLatin1String("$#")),
             qPrintable(reply));
    // mid(15) skips "AgentReply$#0$#", which is 15 characters, and size - 17 also drops the
    // closing "$#".
    const QStringList entries = reply.mid(15, reply.size() - 17).split(QStringLiteral("$%"), Qt::SkipEmptyParts);
    for (const QString& entry : entries)
        QVERIFY2(scanned.contains(entry.section(QLatin1Char('%'), -1)), qPrintable(entry));
}

void SmartDaemon::realSmartctlOnTheFirstDisk()
{
    if (QStandardPaths::findExecutable(QStringLiteral("smartctl")).isEmpty())
        QSKIP("smartctl is not installed (scripts/setup.sh installs it)");
    const QString disk = firstDisk();
    if (disk.isEmpty())
        QSKIP("no disk on this host");
    const Run run = runSmartctl({QStringLiteral("-a"), disk});
    // Only requires smartctl to have exited normally; its status is examined below.
    QVERIFY(run.status >= 0);

    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    const QString health = agent.request("GETSMART#" + disk.toUtf8(), 60000);
    const QString attributes = agent.request("GETSMARTATTRLIST#" + disk.toUtf8(), 60000);
    // All three requests target the same disk; the value request asks for attribute 194.
    const QString value = agent.request("GETSMARTPARAM#" + disk.toUtf8() + "#194", 60000);

    // Any of the low three status bits, 1, 2 or 4, makes every request an error, which is rebuilt
    // here the same way the daemon writes it: the status, then standard output with each line feed
    // as "$%".
    if (run.status & 0x07) {
        // This host's disks expose no S.M.A.R.T. data (a virtio disk: "Unable to detect device type",
        // status 1): every command answers with smartctl's status and its report on one line.
        const QString error = QStringLiteral("AgentError$#(%1) smartctl -a: ").arg(run.status) +
                              QString(run.output).replace(QLatin1Char('\n'), QStringLiteral("$%"));
        QCOMPARE(health, error);
        QCOMPARE(attributes, error);
        QCOMPARE(value, error);
        return;
    }
    // A disk with S.M.A.R.T. data: a verdict, a list and a reading.
    QVERIFY2(QRegularExpression(QStringLiteral("^AgentReply\\$#(0\\$# |1\\$#.*)\\$#$")).match(health).hasMatch(),
             qPrintable(health));
    QVERIFY2(attributes.startsWith(QLatin1String("AgentReply$#0$#")), qPrintable(attributes));
    // The leading field may be empty, as it is for an empty report in the fake rows.
    QVERIFY2(QRegularExpression(QStringLiteral("^AgentReply\\$#\\d*\\$#.*\\$#$")).match(value).hasMatch(),
             qPrintable(value));
}

// No GUI is needed; the test only uses processes and sockets through the harness.
QTEST_GUILESS_MAIN(SmartDaemon)
#include "tst_smart_daemon.moc"
