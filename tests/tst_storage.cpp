// The iostat utilisation parser over recorded outputs, and the chunked text search of FILEEXISTS.
#include "workers/getdiskusage.h"
#include "workers/textsearch.h"

#include <QtTest>

namespace {

QString fixture(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/getdiskusage/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Three reports in the fourteen-column layout with one device at the given utilisations.
QString fourteenColumnReports(const QStringList& utilisations)
{
    QString text = QStringLiteral("Linux 3.10.0 (host) \t11/30/2021 \t_x86_64_\t(1 CPU)\n\n");
    for (const QString& util : utilisations)
        text += QStringLiteral("Device:         rrqm/s   wrqm/s     r/s     w/s    rkB/s    wkB/s avgrq-sz avgqu-sz"
                               "   await r_await w_await  svctm  %util\n"
                               "sda               0.00     0.02    0.13    0.11     5.27     1.10    52.53     0.00"
                               "    0.88    0.53    1.29   0.52 %1\n\n")
                    .arg(util, 6);
    return text;
}

// A device that fails a number of reads before it yields its bytes.
class FlakyDevice : public QIODevice
{
public:
    FlakyDevice(const QByteArray& bytes, int failures) : bytes(bytes), failuresLeft(failures) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (failuresLeft > 0) {
            --failuresLeft;
            return -1;
        }
        const qint64 count = qMin<qint64>(maxSize, bytes.size() - pos());
        memcpy(data, bytes.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes;
    int failuresLeft;
};

} // namespace

class Storage : public QObject
{
    Q_OBJECT

private slots:
    void iostatUtilisation_data();
    void iostatUtilisation();
    void chunkedSearch_data();
    void chunkedSearch();
    void failingReads_data();
    void failingReads();
};

void Storage::iostatUtilisation_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("disks");
    QTest::addColumn<int>("matchedLines");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<int>("average");

    const QString centos = fixture(QStringLiteral("centos77-sysstat10-x-14col-Device-colon.txt"));
    const QString ubuntu = fixture(QStringLiteral("ubuntu1804-sysstat11-x-svctm-util-last.txt"));
    const QString debian = fixture(QStringLiteral("debian-sysstat12-xd-1-3-vda.txt"));
    const QString russian = fixture(QStringLiteral("ru-hand-made-from-debian-sysstat12-xd-1-3-vda.txt"));
    const QString shortLine = QStringLiteral("Device r/s w/s aqu-sz %util\n"
                                             "sda 1.00 2.00\n"
                                             "sdb 1.00 2.00 0.10 20.00\n");

    QTest::newRow("\"Device:\" heading, %util in column 13")
        << centos << QStringList{QStringLiteral("/dev/sda1")} << 1 << "0.01" << 0;
    QTest::newRow("%util last, after svctm") << ubuntu << QStringList{QStringLiteral("/dev/sda1")} << 1 << "15.14" << 15;
    QTest::newRow("three reports of one disk") << debian << QStringList{QStringLiteral("/dev/vda")} << 3 << "131.10"
                                               << 44;
    QTest::newRow("Russian heading and decimal commas")
        << russian << QStringList{QStringLiteral("/dev/vda")} << 3 << "131.10" << 44;
    QTest::newRow("device not mounted") << ubuntu << QStringList{QStringLiteral("/dev/sdb1")} << 0 << "0.00" << 0;
    QTest::newRow("dm-0 is not found in /dev/mapper names")
        << centos << QStringList{QStringLiteral("/dev/mapper/centos-root")} << 0 << "0.00" << 0;
    QTest::newRow("dm-0 mounted under its own name")
        << centos << QStringList{QStringLiteral("/dev/dm-0")} << 1 << "0.01" << 0;
    QTest::newRow("disk behind two mounts counts once per report")
        << ubuntu << QStringList{QStringLiteral("/dev/sda1"), QStringLiteral("/dev/sda2")} << 1 << "15.14" << 15;
    QTest::newRow("since-boot report averaged with two samples")
        << fourteenColumnReports({QStringLiteral("1.00"), QStringLiteral("40.00"), QStringLiteral("50.00")})
        << QStringList{QStringLiteral("/dev/sda1")} << 3 << "91.00" << 30;
    QTest::newRow("two thirds of a percent round to 1")
        << fourteenColumnReports({QStringLiteral("0.50"), QStringLiteral("0.50"), QStringLiteral("1.00")})
        << QStringList{QStringLiteral("/dev/sda1")} << 3 << "2.00" << 1;
    QTest::newRow("half a percent rounds up")
        << fourteenColumnReports({QStringLiteral("2.50")}) << QStringList{QStringLiteral("/dev/sda1")} << 1 << "2.50"
        << 3;
    QTest::newRow("value that is not a number counts as 0")
        << fourteenColumnReports({QStringLiteral("n/a"), QStringLiteral("10.00")})
        << QStringList{QStringLiteral("/dev/sda1")} << 2 << "10.00" << 5;
    QTest::newRow("line shorter than the %util column")
        << shortLine << QStringList{QStringLiteral("/dev/sda1"), QStringLiteral("/dev/sdb1")} << 1 << "20.00" << 20;
    QTest::newRow("device lines without a heading")
        << QStringLiteral("sda 1.00 2.00 0.10 20.00\n") << QStringList{QStringLiteral("/dev/sda1")} << 0 << "0.00" << 0;
}

void Storage::iostatUtilisation()
{
    QFETCH(QString, output);
    QFETCH(QStringList, disks);
    QVERIFY(!output.isEmpty());

    const IostatUtilisation result = parseIostatUtilisation(output, disks);
    QTEST(result.matchedLines, "matchedLines");
    QTEST(QString::number(result.sum, 'f', 2), "sum");
    QTEST(result.average(), "average");
}

void Storage::chunkedSearch_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseIgnore");
    QTest::addColumn<qint64>("position");

    const QByteArray line("hello ALERT world");
    QTest::newRow("inside one piece") << line << 100 << "ALERT" << false << qint64(6);
    QTest::newRow("across two pieces") << line << 8 << "ALERT" << false << qint64(6);
    QTest::newRow("across many pieces shorter than the text") << line << 2 << "ALERT" << false << qint64(6);
    QTest::newRow("after a NUL byte") << QByteArray("bin\0\0ry ALERT", 13) << 100 << "ALERT" << false << qint64(8);
    QTest::newRow("character split between pieces")
        << QByteArray("x Журнал") << 3 << QStringLiteral("Журнал") << false << qint64(2);
    QTest::newRow("case ignored, Cyrillic")
        << QByteArray("ОШИБКА диска") << 5 << QStringLiteral("ошибка") << true << qint64(0);
    QTest::newRow("case kept") << line << 100 << "alert" << false << qint64(-1);
    QTest::newRow("case ignored across pieces") << line << 9 << "alert" << true << qint64(6);
    QTest::newRow("invalid bytes before the text") << QByteArray("\xff\xfe ALERT") << 3 << "ALERT" << false << qint64(3);
    QTest::newRow("absent") << line << 4 << "ALARM" << false << qint64(-1);
}

void Storage::chunkedSearch()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pieceSize);
    QFETCH(QString, needle);
    QFETCH(bool, caseIgnore);

    ChunkedTextSearch search(needle, caseIgnore ? Qt::CaseInsensitive : Qt::CaseSensitive);
    qint64 position = -1;
    for (int start = 0; start < bytes.size() && position < 0; start += pieceSize)
        position = search.feed(bytes.constData() + start, qMin(pieceSize, bytes.size() - start));
    QTEST(position, "position");
}

void Storage::failingReads_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("position");

    QTest::newRow("one failed read is retried") << 1 << qint64(4);
    QTest::newRow("reads failing for good end the scan") << 1000000 << qint64(-1);
}

void Storage::failingReads()
{
    QFETCH(int, failures);
    const QByteArray bytes("first ALERT\n");
    FlakyDevice device(bytes, failures);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QTEST(searchDevice(device, bytes.size(), QStringLiteral("t ALERT"), Qt::CaseSensitive), "position");
}

QTEST_GUILESS_MAIN(Storage)
#include "tst_storage.moc"
