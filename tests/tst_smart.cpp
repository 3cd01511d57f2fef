// The S.M.A.R.T. parsers, over recorded smartctl reports: drive list, health verdict, attribute
// list and value, the raw-value numbers and the attribute name table.
#include "fixtures.h"

#include "general.h"
#include "workers/getsmart.h"
#include "workers/getsmartattrlist.h"
#include "workers/getsmartdrvlist.h"
#include "workers/getsmartparam.h"
#include "workers/smartreport.h"

#include <QFile>
#include <QtTest>

namespace {

// Prefixes the getsmart/ folder to a report's file name and hands the path to fixture(); the
// report constants below are names relative to that folder.
QString report(const QString& name)
{
    return fixture(QStringLiteral("getsmart/") + name);
}

// Heading of the full attribute layout: ten columns with RAW_VALUE last, at zero-based index 9.
// The brief layout used further down has eight columns with the raw value at index 7.
const QString AtaHeading = QStringLiteral(
    "ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED RAW_VALUE\n");
const QString BriefHeading = QStringLiteral("ID# ATTRIBUTE_NAME          FLAGS    VALUE WORST THRESH FAIL RAW_VALUE\n");

// An attribute table as smartctl -a prints it, followed by the empty line that ends it.
QString ataTable(const QString& rows)
{
    // Rows must each end in a newline, so the trailing newline added here yields the empty line
    // that closes the table. Concatenating two results gives a report that holds two complete
    // tables one after the other.
    return QStringLiteral("=== START OF READ SMART DATA SECTION ===\n") + AtaHeading + rows + QStringLiteral("\n");
}

// Recorded reports reused by several tests. The hand-made one is a copy of the NVMe 7.3 report
// whose Critical Warning field reads 0x04.
const QString Liteon = QStringLiteral("liteon-ssd-lct512-smartctl66.txt");
const QString SamsungOld = QStringLiteral("samsung-hd502hi-pending-lifetime-minmax-smartctl538-forum.txt");
const QString SeagateBrief = QStringLiteral("st2000dm006-x-brief-format-swiss-apostrophe-capacity-smartctl70.txt");
const QString Pm981 = QStringLiteral("samsung-pm981-two-temp-sensors-smartctl70.txt");
const QString Sn730 = QStringLiteral("wd-sn730-smartctl73.txt");
const QString Sn730Warning = QStringLiteral("hand-made-wd-sn730-critical-warning-0x04.txt");

} // namespace

// QtTest runs each slot named X once for every row that the matching X_data slot adds, and QFETCH
// reads that row's columns. The sharedTexts slot has no data slot, so it runs once.
class TestSmart : public QObject
{
    Q_OBJECT
private slots:
    void sharedTexts();
    void attrNames_data();
    void attrNames();
    void getNumberFromRawString_data();
    void getNumberFromRawString();
    void exitStatus_data();
    void exitStatus();
    void parseSmartScan_data();
    void parseSmartScan();
    void driveEntry_data();
    void driveEntry();
    void parseSmartHealth_data();
    void parseSmartHealth();
    void parseSmartAttrList_data();
    void parseSmartAttrList();
    void parseSmartParam_data();
    void parseSmartParam();
};

void TestSmart::sharedTexts()
{
    // Built before any translation is loaded: the same text whatever the host's language.
    QCOMPARE(mess891, QStringLiteral("Параметр не найден."));
    // The NVMe prefix is the bare word, in lower case with no slash or digit.
    QCOMPARE(sNVMePrefix, QStringLiteral("nvme"));
}

// The rows probe the edges of the name table: 13 and 14 sit on either side of the low block, 96 to
// 101 form a block that shares one name, 102 falls in a gap, and 251 and 252 sit on either side of
// the table's end. The largest uint shows that an ID far outside the byte range still gets the
// unknown name rather than an index error.
void TestSmart::attrNames_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("0") << 0u << QStringLiteral("No attribute");
    QTest::newRow("13, the last of the low block") << 13u << QStringLiteral("Soft Read Error Rate");
    QTest::newRow("14") << 14u << QStringLiteral("(Unknown attribute)");
    QTest::newRow("96") << 96u << QStringLiteral("? (Maxtor)");
    QTest::newRow("101") << 101u << QStringLiteral("? (Maxtor)");
    QTest::newRow("102") << 102u << QStringLiteral("(Unknown attribute)");
    QTest::newRow("173, whatever smartctl calls it") << 173u << QStringLiteral("Wear Leveller Worst Case Erase Count");
    QTest::newRow("181 shares its name with 171") << 181u << QStringLiteral("Program Fail Count");
    QTest::newRow("190") << 190u << QStringLiteral("Airflow Temperature");
    QTest::newRow("194") << 194u << QStringLiteral("Temperature");
    QTest::newRow("200, mixed languages") << 200u << QStringLiteral("Write Error Rate (в WD - MultiZone Error Rate)");
    QTest::newRow("206") << 206u << QStringLiteral("? (Maxtor)");
    QTest::newRow("250") << 250u << QStringLiteral("Read Error Retry Rate");
    QTest::newRow("251, the last entry") << 251u << QStringLiteral("Free Fall Protection");
    QTest::newRow("252, past the table") << 252u << QStringLiteral("(Unknown attribute)");
    QTest::newRow("255") << 255u << QStringLiteral("(Unknown attribute)");
    QTest::newRow("largest ID") << 4294967295u << QStringLiteral("(Unknown attribute)");
}

void TestSmart::attrNames()
{
    QFETCH(uint, id);
    QFETCH(QString, name);
    // smartAttrName is asked for every ID, including those past the table, and must fall back to
    // "(Unknown attribute)".
    QCOMPARE(smartAttrName(id), name);
    // The array is indexed directly only below 252, its size, because indexing 252 or 4294967295
    // would read past the end.
    if (id < 252)
        QCOMPARE(AttrNamesArray[id], name);
    // Pins the table at 252 entries (IDs 0 to 251). Growing it would turn rows 252 and 255 into
    // named attributes, and those rows would then fail.
    QCOMPARE(int(AttrNamesArray.size()), 252);
}

// The expected numbers spell out the rule. Only the leading number counts, and thousands
// separators inside it are dropped: comma, dot, apostrophe or blank. Anything after it in
// brackets, parentheses, units or "h+" is ignored. A "0x" or "0X" prefix switches to hex. For
// example, "0x0000000a0000" is 0xa0000 = 10 × 65536 = 655360. "63 787 598 [32,6 TB]" joins its
// blank-separated groups, yet "42 (0 20 0 0 0)" stops at the parenthesis. The last row is 2^64,
// one past the largest 64-bit value, and it must give 0 like the inputs without digits.
void TestSmart::getNumberFromRawString_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<qulonglong>("number");

    QTest::newRow("min/max annotation") << QStringLiteral("36 (Min/Max 20/45)") << 36ull;
    QTest::newRow("lifetime min/max") << QStringLiteral("27 (Lifetime Min/Max 27/28)") << 27ull;
    QTest::newRow("unit word") << QStringLiteral("36 Celsius") << 36ull;
    QTest::newRow("NVMe field with leading blanks") << QStringLiteral("                   49 Celsius") << 49ull;
    QTest::newRow("percent") << QStringLiteral("3%") << 3ull;
    QTest::newRow("thousands commas and a bracket") << QStringLiteral("4,321 [2.21 GB]") << 4321ull;
    QTest::newRow("thousands dots (German)") << QStringLiteral("1.634.269 [836 GB]") << 1634269ull;
    QTest::newRow("thousands apostrophes (Swiss)") << QStringLiteral("2'000'398'934'016") << 2000398934016ull;
    QTest::newRow("thousands blanks (Russian)") << QStringLiteral("63 787 598 [32,6 TB]") << 63787598ull;
    QTest::newRow("hex") << QStringLiteral("0x04") << 4ull;
    QTest::newRow("hex keeps a-f") << QStringLiteral("0x1f") << 31ull;
    QTest::newRow("hex upper case") << QStringLiteral("0X00FF") << 255ull;
    QTest::newRow("hex raw of a vendor attribute") << QStringLiteral("0x0000000a0000") << 655360ull;
    QTest::newRow("hours and minutes") << QStringLiteral("12h+30m") << 12ull;
    QTest::newRow("hours, minutes and seconds") << QStringLiteral("20529h+36m+50.802s") << 20529ull;
    QTest::newRow("counters in parentheses") << QStringLiteral("42 (0 20 0 0 0)") << 42ull;
    QTest::newRow("no digits") << QStringLiteral("---") << 0ull;
    QTest::newRow("empty") << QString() << 0ull;
    QTest::newRow("hex prefix alone") << QStringLiteral("0x") << 0ull;
    QTest::newRow("beyond 64 bits") << QStringLiteral("18446744073709551616") << 0ull;
}

void TestSmart::getNumberFromRawString()
{
    QFETCH(QString, raw);
    QFETCH(qulonglong, number);
    // The leading :: picks the free function, because unqualified the name would find this slot.
    // The cast gives QCOMPARE two operands of the same type.
    QCOMPARE(qulonglong(::getNumberFromRawString(raw)), number);
}

// The status is treated as a bit mask. Bits 1, 2 and 4 mark smartctl itself failing, bits 8 and 16
// mark the drive failing, and 32, 64 and 128 count as neither. So 12 = 4 + 8 sets both flags,
// while 192 = 64 + 128 sets none.
void TestSmart::exitStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("driveFailing");

    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("1: command line not parsed") << 1 << true << false;
    QTest::newRow("2: device did not open") << 2 << true << false;
    QTest::newRow("4: a command to the drive failed") << 4 << true << false;
    QTest::newRow("8: health self-assessment failing") << 8 << false << true;
    QTest::newRow("16: pre-failure attribute at threshold") << 16 << false << true;
    QTest::newRow("32: attribute below threshold in the past") << 32 << false << false;
    QTest::newRow("64: error log entries") << 64 << false << false;
    QTest::newRow("192: error and self-test log entries") << 192 << false << false;
    QTest::newRow("12: command failed and drive failing") << 12 << true << true;
}

void TestSmart::exitStatus()
{
    QFETCH(int, status);
    QFETCH(bool, failed);
    QFETCH(bool, driveFailing);
    QCOMPARE(smartctlFailed(status), failed);
    QCOMPARE(smartctlFindsDriveFailing(status), driveFailing);
}

// The expected lists show the rules. Each device is the first blank-separated word of a line, and
// the "-d type" part and the trailing "# ..." note are dropped. Lines that start with "#" are
// skipped. A line with no blank after the path, such as "/dev/sdc", is skipped. Leading blanks are
// trimmed before splitting.
void TestSmart::parseSmartScan_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("devices");

    QTest::newRow("SATA and NVMe, device types dropped")
        << fixture(QStringLiteral("getsmartdrvlist/linuxfabrik-sat-and-nvme-scan.txt"))
        << QStringList{QStringLiteral("/dev/sda"), QStringLiteral("/dev/nvme0")};
    QTest::newRow("device that did not open is a comment")
        << fixture(QStringLiteral("getsmartdrvlist/linuxfabrik-scan-open-one-permission-denied.txt"))
        << QStringList{QStringLiteral("/dev/sda")};
    QTest::newRow("no drives") << QString() << QStringList();
    QTest::newRow("only a comment")
        << QStringLiteral(
               "# scan_smart_devices: Invalid type 'nvmx', valid arguments are: by-id, ata, scsi, sat, nvme\n")
        << QStringList();
    QTest::newRow("line without a blank is ignored, indented line trimmed")
        << QStringLiteral("/dev/sdc\n   /dev/sdd -d scsi # /dev/sdd, SCSI device\n\n")
        << QStringList{QStringLiteral("/dev/sdd")};
}

void TestSmart::parseSmartScan()
{
    QFETCH(QString, output);
    QFETCH(QStringList, devices);
    // Qualified with :: for the same reason as in getNumberFromRawString.
    QCOMPARE(::parseSmartScan(output), devices);
}

// Each entry has the form "serial=model sn: serial - N GB%device". N is the byte count divided by
// 10^9 and truncated, so 1,024,209,543,168 bytes gives 1024 and 999,999,999 gives 0. Separators
// may be commas, dots, apostrophes, U+00A0 or U+202F. When the capacity has no digits, the " - N
// GB" part is left out. The last column names the field reported missing, and is empty when
// nothing is missing.
void TestSmart::driveEntry_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("missingField");

    const QString sda = QStringLiteral("/dev/sda");
    const QString sdb = QStringLiteral("/dev/sdb");
    const QString nvme = QStringLiteral("/dev/nvme0");
    QTest::newRow("SATA SSD, 3.84 TB")
        << fixture(QStringLiteral("getsmartdrvlist/samsung-pm883-sata-ssd-smartctl66-debian.txt")) << sda
        << QStringLiteral("S47RNA0MC01657=SAMSUNG MZ7KH3T8HALS-00005 sn: S47RNA0MC01657 - 3840 GB%/dev/sda")
        << QString();
    QTest::newRow("SATA SSD, 256 GB")
        << fixture(QStringLiteral("getsmartdrvlist/toshiba-thnsnj256-sata-ssd-smartctl65.txt")) << sda
        << QStringLiteral("359S10DDT7SW=TOSHIBA THNSNJ256GCSU sn: 359S10DDT7SW - 256 GB%/dev/sda") << QString();
    QTest::newRow("5.x report, capacity without bracket")
        << report(SamsungOld) << sda
        << QStringLiteral("S1VZJ9AS300208=SAMSUNG HD502HI sn: S1VZJ9AS300208 - 500 GB%/dev/sda") << QString();
    QTest::newRow("apostrophes as thousands separators")
        << report(SeagateBrief) << sda
        << QStringLiteral("LINUXFABRIK=ST2000DM006-2DM164 sn: LINUXFABRIK - 2000 GB%/dev/sda") << QString();
    QTest::newRow("NVMe, model number and total capacity")
        << report(Pm981) << nvme
        << QStringLiteral("LINUXFABRIK759=SAMSUNG MZVLB512HBJQ-000L7 sn: LINUXFABRIK759 - 512 GB%/dev/nvme0")
        << QString();
    QTest::newRow("NVMe, 7.3")
        << report(Sn730) << nvme
        << QStringLiteral("211515805454=WDC PC SN730 SDBPNTY-512G-1101 sn: 211515805454 - 512 GB%/dev/nvme0")
        << QString();
    // NVMe report with no Total NVM Capacity line, so the namespace size is the only capacity
    // source.
    QTest::newRow("NVMe with the namespace capacity only")
        << QStringLiteral("Model Number:                       XY NVMe 1TB\n"
                          "Serial Number:                      S1\n"
                          "Firmware Version:                   1.0\n"
                          "Namespace 1 Size/Capacity:          1,024,209,543,168 [1.02 TB]\n")
        << nvme << QStringLiteral("S1=XY NVMe 1TB sn: S1 - 1024 GB%/dev/nvme0") << QString();
    QTest::newRow("dots as thousands separators (German)")
        << QStringLiteral("Device Model: XY-500\nSerial Number: ABC123\nFirmware Version: 1\n"
                          "User Capacity:    500.107.862.016 bytes [500 GB]\n")
        << sda << QStringLiteral("ABC123=XY-500 sn: ABC123 - 500 GB%/dev/sda") << QString();
    QTest::newRow("no-break spaces as thousands separators (Russian)")
        << QStringLiteral("Device Model: XY-500\nSerial Number: ABC123\nFirmware Version: 1\n"
                          "User Capacity:    500\u00a0107\u00a0862\u00a0016 bytes [500 GB]\n")
        << sda << QStringLiteral("ABC123=XY-500 sn: ABC123 - 500 GB%/dev/sda") << QString();
    QTest::newRow("narrow no-break spaces as thousands separators")
        << QStringLiteral("Device Model: XY-500\nSerial Number: ABC123\nFirmware Version: 1\n"
                          "User Capacity:    500\u202f107\u202f862\u202f016 bytes [500 GB]\n")
        << sda << QStringLiteral("ABC123=XY-500 sn: ABC123 - 500 GB%/dev/sda") << QString();
    QTest::newRow("below 10^9 bytes is 0 GB")
        << QStringLiteral(
               "Device Model: XY-1\nSerial Number: S\nFirmware Version: 1\nUser Capacity: 999,999,999 bytes\n")
        << sda << QStringLiteral("S=XY-1 sn: S - 0 GB%/dev/sda") << QString();
    QTest::newRow("capacity without digits: no capacity part")
        << QStringLiteral("Device Model: XY-1\nSerial Number: S\nFirmware Version: 1\nUser Capacity: unknown bytes\n")
        << sda << QStringLiteral("S=XY-1 sn: S%/dev/sda") << QString();
    // The first capacity line has no digits before its bracket. The expected 512 GB must therefore
    // come from the namespace line that follows.
    QTest::newRow("capacity line without a number leaves it to a later line")
        << QStringLiteral("Model Number: XY\nSerial Number: S\nFirmware Version: 1\nTotal NVM Capacity: [512 GB]\n"
                          "Namespace 1 Size/Capacity: 512,110,190,592 [512 GB]\n")
        << nvme << QStringLiteral("S=XY sn: S - 512 GB%/dev/nvme0") << QString();
    // With no serial line, the device path fills both the key before "=" and the "sn:" field.
    QTest::newRow("no serial: the device name stands for it")
        << QStringLiteral("Device Model: XY-500\nFirmware Version: 1\n") << sdb
        << QStringLiteral("/dev/sdb=XY-500 sn: /dev/sdb%/dev/sdb") << QStringLiteral("serial_number");
    QTest::newRow("no firmware") << QStringLiteral("Device Model: XY-500\nSerial Number: ABC123\n") << sdb
                                 << QStringLiteral("ABC123=XY-500 sn: ABC123%/dev/sdb")
                                 << QStringLiteral("firmware_version");
    // When no model is found either, the device path also stands in for the model. The field
    // reported missing is model_name.
    QTest::newRow("nothing identified behind a USB bridge")
        << fixture(QStringLiteral("getsmartdrvlist/usb-bridge-unknown-smartctl74.txt")) << sdb
        << QStringLiteral("/dev/sdb=/dev/sdb sn: /dev/sdb%/dev/sdb") << QStringLiteral("model_name");
}

void TestSmart::driveEntry()
{
    QFETCH(QString, output);
    QFETCH(QString, device);
    QFETCH(QString, entry);
    QFETCH(QString, missingField);
    // Seeded with a value that no row expects, so each row proves the function overwrote it. Rows
    // expecting an empty string show that it is cleared when nothing is missing.
    QString missing = QStringLiteral("not set");
    // The fields from parseSmartInfo go straight into smartDriveEntry, so this checks both parsers
    // together.
    QCOMPARE(smartDriveEntry(device, parseSmartInfo(output), missing), entry);
    QCOMPARE(missing, missingField);
}

// A failing attribute is listed as "id$%value$%threshold$%raw$:". Value and threshold lose their
// leading zeros. A value below its threshold fails (20 < 21), but a value equal to it does not.
// Some attributes with a zero threshold fail on a nonzero raw value alone, for example 197 with
// raw 8 and 198 with raw 1. Power_On_Hours with raw 30000 does not. NVMe reports fail through a
// nonzero Critical Warning and list nothing.
void TestSmart::parseSmartHealth_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<QString>("failedList");

    QTest::newRow("healthy SSD") << report(Liteon) << true << QString();
    QTest::newRow("5.x report, pending sectors and uncorrectable errors")
        << report(SamsungOld) << false << QStringLiteral("187$%100$%0$%10369$:197$%99$%0$%44$:");
    QTest::newRow("brief layout, healthy") << report(SeagateBrief) << true << QString();
    QTest::newRow("brief layout, raw value in column 7")
        << QStringLiteral("ID# ATTRIBUTE_NAME          FLAGS    VALUE WORST THRESH FAIL RAW_VALUE\n"
                          "  5 Reallocated_Sector_Ct   PO--CK   100   100   010    -    0\n"
                          "197 Current_Pending_Sector  -O--C-   100   100   000    -    8\n"
                          "                            ||||||_ K auto-keep\n\n")
        << false << QStringLiteral("197$%100$%0$%8$:");
    QTest::newRow("value below threshold")
        << ataTable(QStringLiteral(
               "  3 Spin_Up_Time            0x0027   020   020   021    Pre-fail  Always   FAILING_NOW 4200\n"))
        << false << QStringLiteral("3$%20$%21$%4200$:");
    QTest::newRow("value at threshold")
        << ataTable(QStringLiteral(
               "  3 Spin_Up_Time            0x0027   021   020   021    Pre-fail  Always       -       4200\n"))
        << true << QString();
    QTest::newRow("large raw value of an uncritical attribute")
        << ataTable(QStringLiteral(
               "  9 Power_On_Hours          0x0032   032   032   000    Old_age   Always       -       30000\n"))
        << true << QString();
    // Both rows would fail if judged: 5 has raw 8, and 9 has value 1 below threshold 2. The
    // expected healthy verdict means a dashed threshold or an hours-style raw value drops the row.
    QTest::newRow("threshold of dashes, raw value in hours: rows left out")
        << ataTable(QStringLiteral(
               "  5 Reallocated_Sector_Ct   0x0033   100   100   ---    Pre-fail  Always       -       8\n"
               "  9 Power_On_Hours          0x0032   001   001   002    Old_age   Always       -       12h+30m\n"))
        << true << QString();
    // The junk line comes before row 198. Row 198 is still listed, so a line that does not parse
    // is skipped rather than ending the table.
    QTest::newRow("row that is no attribute does not end the table")
        << ataTable(QStringLiteral(
               "xx not an attribute row at all but long enough to count\n"
               "198 Offline_Uncorrectable   0x0030   100   100   000    Old_age   Offline      -       1\n"))
        << false << QStringLiteral("198$%100$%0$%1$:");
    // The second table's row 5 has raw 9 and the verdict stays healthy, so reading stops at the
    // empty line after the first table.
    QTest::newRow("only the first of two tables")
        << ataTable(QStringLiteral(
               "  5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       0\n")) +
               ataTable(QStringLiteral(
                   "  5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       9\n"))
        << true << QString();
    QTest::newRow("NVMe, critical warning 0") << report(Pm981) << true << QString();
    QTest::newRow("NVMe, critical warning 0x04") << report(Sn730Warning) << false << QString();
    // A Critical Warning with no number is taken as healthy, not as failing.
    QTest::newRow("NVMe, critical warning that does not read")
        << QStringLiteral("SMART/Health Information (NVMe Log 0x02)\nCritical Warning:   n/a\n\n") << true << QString();
    QTest::newRow("no table at all") << report(
                                            QStringLiteral("debian-smartctl73-virtio-vda-unable-to-detect-exit1.txt"))
                                     << true << QString();
    // An empty report and a report without a table both count as healthy with no list, so a caller
    // cannot tell them apart from a good drive by this result.
    QTest::newRow("empty report") << QString() << true << QString();
}

void TestSmart::parseSmartHealth()
{
    QFETCH(QString, report);
    QFETCH(bool, healthy);
    QFETCH(QString, failedList);
    // Qualified with :: so the free function is called, not this slot.
    const SmartHealth health = ::parseSmartHealth(report);
    QCOMPARE(health.healthy, healthy);
    QCOMPARE(health.failedList, failedList);
}

// Names come from the program's own table, not from smartctl's column. Row 173 is labelled
// Unknown_Attribute in the report yet gets a name. IDs 178 and 179 share a name, as do 171 and
// 181. Expected lists are in ascending key order because QMultiMap iterates that way.
void TestSmart::parseSmartAttrList_data()
{
    QTest::addColumn<QString>("report");
    // Each entry as the console receives it: name, "$:", key.
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("SATA SSD, names from the agent's table")
        << report(Liteon)
        << QStringList{QStringLiteral("Reallocated Sector Count$:5"),
                       QStringLiteral("Power On Hours Count$:9"),
                       QStringLiteral("Power Cycle Count$:12"),
                       QStringLiteral("Program Fail Count$:175"),
                       QStringLiteral("Erase Fail Count$:176"),
                       QStringLiteral("Wear Leveling Count$:177"),
                       QStringLiteral("Used Reserved Block Count$:178"),
                       QStringLiteral("Used Reserved Block Count$:179"),
                       QStringLiteral("Unused Reserved Block Count$:180"),
                       QStringLiteral("Program Fail Count$:181"),
                       QStringLiteral("Erase Fail Count$:182"),
                       QStringLiteral("Reported Uncorrectable Errors$:187"),
                       QStringLiteral("Hardware ECC Covered$:195"),
                       QStringLiteral("Total LBAs Written$:241"),
                       QStringLiteral("Total LBAs Read$:242")};
    QTest::newRow("brief layout, legend lines skipped")
        << report(SeagateBrief)
        << QStringList{QStringLiteral("Raw Read Error Rate$:1"),
                       QStringLiteral("Spin Up Time$:3"),
                       QStringLiteral("Start/Stop Count$:4"),
                       QStringLiteral("Reallocated Sector Count$:5"),
                       QStringLiteral("Seek Error Rate$:7"),
                       QStringLiteral("Power On Hours Count$:9"),
                       QStringLiteral("Spin Retry Count$:10"),
                       QStringLiteral("Power Cycle Count$:12"),
                       QStringLiteral("SATA Downshifts$:183"),
                       QStringLiteral("End-to-End error$:184"),
                       QStringLiteral("Reported Uncorrectable Errors$:187"),
                       QStringLiteral("Command Timeout$:188"),
                       QStringLiteral("High Fly Writes$:189"),
                       QStringLiteral("Airflow Temperature$:190"),
                       QStringLiteral("G-Sense Error Rate$:191"),
                       QStringLiteral("Power-Off Retract Cycle$:192"),
                       QStringLiteral("Load/Unload Cycle Count$:193"),
                       QStringLiteral("Temperature$:194"),
                       QStringLiteral("Current Pending Sector Count$:197"),
                       QStringLiteral("Uncorrectable Sector Count$:198"),
                       QStringLiteral("UltraDMA CRC Error Rate$:199"),
                       QStringLiteral("Head Flying Hours (Hitachi)$:240"),
                       QStringLiteral("Total LBAs Written$:241"),
                       QStringLiteral("Total LBAs Read$:242")};
    // All NVMe fields share key 0. QMultiMap returns equal keys from the most recently inserted to
    // the oldest, so they come out last field first. The double blank in "Warning  Comp." is kept
    // as the report prints it.
    QTest::newRow("NVMe fields in reverse order, all under 0")
        << report(Pm981)
        << QStringList{QStringLiteral("Temperature Sensor 2$:0"),
                       QStringLiteral("Temperature Sensor 1$:0"),
                       QStringLiteral("Critical Comp. Temperature Time$:0"),
                       QStringLiteral("Warning  Comp. Temperature Time$:0"),
                       QStringLiteral("Error Information Log Entries$:0"),
                       QStringLiteral("Media and Data Integrity Errors$:0"),
                       QStringLiteral("Unsafe Shutdowns$:0"),
                       QStringLiteral("Power On Hours$:0"),
                       QStringLiteral("Power Cycles$:0"),
                       QStringLiteral("Controller Busy Time$:0"),
                       QStringLiteral("Host Write Commands$:0"),
                       QStringLiteral("Host Read Commands$:0"),
                       QStringLiteral("Data Units Written$:0"),
                       QStringLiteral("Data Units Read$:0"),
                       QStringLiteral("Percentage Used$:0"),
                       QStringLiteral("Available Spare Threshold$:0"),
                       QStringLiteral("Available Spare$:0"),
                       QStringLiteral("Temperature$:0"),
                       QStringLiteral("Critical Warning$:0")};
    // Six of the seven lines are rows, and only "not a row" is missing from the output. IDs 252
    // and 255 are kept under the unknown name even though they lie past the name table.
    QTest::newRow("IDs without a name, past the table, and a row that is no attribute")
        << ataTable(QStringLiteral(
               "  0 Unknown_Attribute       0x0000   100   100   000    Old_age   Always       -       0\n"
               " 14 Unknown_Attribute       0x0000   100   100   000    Old_age   Always       -       0\n"
               "102 Unknown_Attribute       0x0000   100   100   000    Old_age   Always       -       0\n"
               "not a row\n"
               "173 Unknown_Attribute       0x0032   100   100   000    Old_age   Always       -       4\n"
               "252 Unknown_Attribute       0x0000   100   100   000    Old_age   Always       -       0\n"
               "255 Unknown_Attribute       0x0000   100   100   000    Old_age   Always       -       0\n"))
        << QStringList{
               QStringLiteral("No attribute$:0"),          QStringLiteral("(Unknown attribute)$:14"),
               QStringLiteral("(Unknown attribute)$:102"), QStringLiteral("Wear Leveller Worst Case Erase Count$:173"),
               QStringLiteral("(Unknown attribute)$:252"), QStringLiteral("(Unknown attribute)$:255")};
    QTest::newRow("only the first of two tables")
        << ataTable(QStringLiteral(
               "  5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       0\n")) +
               ataTable(QStringLiteral(
                   "194 Temperature_Celsius     0x0022   036   045   000    Old_age   Always       -       36\n"))
        << QStringList{QStringLiteral("Reallocated Sector Count$:5")};
    QTest::newRow("no table") << report(QStringLiteral("debian-smartctl73-no-such-device-exit2.txt")) << QStringList();
}

void TestSmart::parseSmartAttrList()
{
    QFETCH(QString, report);
    QFETCH(QStringList, entries);
    // The map is rebuilt as "name$:key" strings so that order, duplicate keys and names all
    // compare in one QCOMPARE.
    const QMultiMap<uint, QString> attributes = ::parseSmartAttrList(report);
    QStringList found;
    for (auto entry = attributes.cbegin(); entry != attributes.cend(); ++entry)
        found.append(entry.value() + QStringLiteral("$:") + QString::number(entry.key()));
    QCOMPARE(found, entries);
}

// attributeValue has the form "id$%value$%threshold$%raw", with the raw value passed through the
// number rules tested above. The rows fix which temperature row fills currentTemperature depending
// on where the asked row lies. With 190 then 194, asking for 194 yields 190's 31. Asking for 197
// after both yields 194's 36. When nothing matches in the older 5.x report, its later row 194
// gives 26. lookedFor is the name actually searched, and NVMe aliases map to their report labels.
void TestSmart::parseSmartParam_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("attributeValue");
    QTest::addColumn<QString>("currentTemperature");
    QTest::addColumn<QString>("lookedFor");

    const QString row194 = QStringLiteral(
        "194 Temperature_Celsius     0x0022   036   045   000    Old_age   Always       -       36 (Min/Max 20/45)\n");
    const QString row190 = QStringLiteral(
        "190 Airflow_Temperature_Cel 0x0022   069   055   045    Old_age   Always       -       31 (Min/Max 20/45)\n");
    const QString row197 =
        QStringLiteral("197 Current_Pending_Sector  0x0012   100   100   000    Old_age   Always       -       2\n");
    QTest::newRow("temperature row asked for, no row 190")
        << ataTable(row194) << QStringLiteral("194") << QStringLiteral("194$%36$%0$%36") << QStringLiteral("36")
        << QStringLiteral("194");
    QTest::newRow("194 asked for after 190: 190 gives the temperature")
        << ataTable(row190 + row194) << QStringLiteral("194") << QStringLiteral("194$%36$%0$%36")
        << QStringLiteral("31") << QStringLiteral("194");
    QTest::newRow("asked-for row after both temperature rows: the later one")
        << ataTable(row190 + row194 + row197) << QStringLiteral("197") << QStringLiteral("197$%100$%0$%2")
        << QStringLiteral("36") << QStringLiteral("197");
    QTest::newRow("5.x report, row 5 before the temperature rows")
        << report(SamsungOld) << QStringLiteral("5") << QStringLiteral("5$%100$%10$%0") << QStringLiteral("27")
        << QStringLiteral("5");
    QTest::newRow("5.x report, 194 after 190")
        << report(SamsungOld) << QStringLiteral("194") << QStringLiteral("194$%74$%0$%26") << QStringLiteral("27")
        << QStringLiteral("194");
    // The ID is matched as written, so "05" and " 5" find no row even though row 5 exists. The
    // temperature then comes from the last temperature row read.
    QTest::newRow("ID with a leading zero matches no row")
        << report(SamsungOld) << QStringLiteral("05") << QString() << QStringLiteral("26") << QStringLiteral("05");
    QTest::newRow("ID with a leading blank matches no row")
        << report(SamsungOld) << QStringLiteral(" 5") << QString() << QStringLiteral("26") << QStringLiteral(" 5");
    // Without a temperature row the temperature is "0", while an empty report further down leaves
    // it empty.
    QTest::newRow("no temperature row") << report(Liteon) << QStringLiteral("9") << QStringLiteral("9$%100$%0$%2376")
                                        << QStringLiteral("0") << QStringLiteral("9");
    QTest::newRow("brief layout, raw value in hours")
        << report(SeagateBrief) << QStringLiteral("240") << QStringLiteral("240$%100$%0$%20529") << QStringLiteral("42")
        << QStringLiteral("240");
    QTest::newRow("brief layout, large raw value")
        << report(SeagateBrief) << QStringLiteral("242") << QStringLiteral("242$%100$%0$%658063731103")
        << QStringLiteral("42") << QStringLiteral("242");
    // The raw 0x0000000a0000 becomes 655360 and threshold 016 becomes 16, so both columns lose
    // their formatting.
    QTest::newRow("hex raw value") << ataTable(QStringLiteral("  1 Raw_Read_Error_Rate     0x000b   100   100   016    "
                                                              "Pre-fail  Always       -       0x0000000a0000\n"))
                                   << QStringLiteral("1") << QStringLiteral("1$%100$%16$%655360") << QStringLiteral("0")
                                   << QStringLiteral("1");
    // In NVMe reports the ID, value and threshold parts are always 0 and only the raw field
    // carries data. An empty attribute stands for the Temperature line, here 49.
    QTest::newRow("NVMe, empty attribute is the temperature")
        << report(Pm981) << QString() << QStringLiteral("0$%0$%0$%49") << QStringLiteral("49")
        << QStringLiteral("Temperature");
    QTest::newRow("NVMe, a numbered temperature sensor")
        << report(Pm981) << QStringLiteral("Temperature Sensor 2") << QStringLiteral("0$%0$%0$%51")
        << QStringLiteral("49") << QStringLiteral("Temperature Sensor 2");
    // The lower-case aliases critical_warning and percentage_used are translated into the report's
    // labels, which then appear as lookedFor.
    QTest::newRow("NVMe, critical_warning")
        << report(Pm981) << QStringLiteral("critical_warning") << QStringLiteral("0$%0$%0$%0") << QStringLiteral("49")
        << QStringLiteral("Critical Warning");
    QTest::newRow("NVMe, critical warning 0x04")
        << report(Sn730Warning) << QStringLiteral("critical_warning") << QStringLiteral("0$%0$%0$%4")
        << QStringLiteral("46") << QStringLiteral("Critical Warning");
    QTest::newRow("NVMe, percentage_used")
        << report(Sn730) << QStringLiteral("percentage_used") << QStringLiteral("0$%0$%0$%1") << QStringLiteral("46")
        << QStringLiteral("Percentage Used");
    QTest::newRow("NVMe, a field by its name, thousands commas")
        << report(Sn730) << QStringLiteral("Data Units Read") << QStringLiteral("0$%0$%0$%63787598")
        << QStringLiteral("46") << QStringLiteral("Data Units Read");
    // The alias is matched case-sensitively, so "Percentage_Used" is searched as written and finds
    // no field.
    QTest::newRow("NVMe, aliases are case-sensitive") << report(Sn730) << QStringLiteral("Percentage_Used") << QString()
                                                      << QStringLiteral("46") << QStringLiteral("Percentage_Used");
    // The NVMe empty-attribute default does not apply to "194", and a report with no table still
    // yields temperature "0".
    QTest::newRow("report without a table")
        << report(QStringLiteral("debian-smartctl73-virtio-vda-unable-to-detect-exit1.txt")) << QStringLiteral("194")
        << QString() << QStringLiteral("0") << QStringLiteral("194");
    QTest::newRow("empty report") << QString() << QStringLiteral("194") << QString() << QString()
                                  << QStringLiteral("194");
}

void TestSmart::parseSmartParam()
{
    QFETCH(QString, report);
    QFETCH(QString, attribute);
    QFETCH(QString, attributeValue);
    QFETCH(QString, currentTemperature);
    QFETCH(QString, lookedFor);
    // One call fills all three fields that the row checks.
    const SmartParam param = ::parseSmartParam(report, attribute);
    QCOMPARE(param.attributeValue, attributeValue);
    QCOMPARE(param.currentTemperature, currentTemperature);
    QCOMPARE(param.attribute, lookedFor);
}

// QTEST_GUILESS_MAIN supplies main() with a QCoreApplication, so the tests run without a display.
// Because TestSmart declares Q_OBJECT inside this .cpp, the moc output must be included at the
// end.
QTEST_GUILESS_MAIN(TestSmart)
#include "tst_smart.moc"
