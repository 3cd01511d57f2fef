// The parsers behind GETMEM, GETCPUUSAGE and the pipeline workers, over recorded tool output.
#include "workers/getcpuusage.h"
#include "workers/getmem.h"
#include "workers/shellpipeline.h"

#include <QFile>
#include <QtTest>

#include <limits>

using Values = QList<qint64>;
Q_DECLARE_METATYPE(MemoryTable)

namespace {

QString fixture(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/getmem/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

MemoryTable table(qint64 ramTotal, qint64 ramFree, qint64 swapTotal, qint64 swapFree)
{
    MemoryTable t;
    t.ramTotal = ramTotal;
    t.ramFree = ramFree;
    t.swapTotal = swapTotal;
    t.swapFree = swapFree;
    return t;
}

} // namespace

class TestMetrics : public QObject
{
    Q_OBJECT
private slots:
    void parseFreeOutput_data();
    void parseFreeOutput();
    void memoryValue_data();
    void memoryValue();
    void parseCpuStatLine_data();
    void parseCpuStatLine();
    void cpuUsagePercent_data();
    void cpuUsagePercent();
    void pipelineNumber_data();
    void pipelineNumber();
};

void TestMetrics::parseFreeOutput_data()
{
    QTest::addColumn<QString>("output");
    // RAM total, RAM free, swap total, swap free; -1 where the table has no value.
    QTest::addColumn<Values>("expected");

    QTest::newRow("English headings, host without swap")
        << fixture(QStringLiteral("debian-procps-ng-4.0.2-b-LANG-C-no-swap.txt"))
        << Values{25276018688, 24716013568, 0, 0};
    QTest::newRow("English headings, free column, not available")
        << fixture(QStringLiteral("ubuntu-128GB-m-same-host.txt")) << Values{128665, 2905, 2047, 1956};
    QTest::newRow("Russian headings and labels")
        << fixture(QStringLiteral("ru_RU-b-hand-made-russian-headings.txt"))
        << Values{8589934592, 2147483648, 2147483648, 1610612736};
    QTest::newRow("buffers/cache line keeps the heading's columns")
        << fixture(QStringLiteral("old-procps-buffers-cache-line-kB.txt"))
        << Values{12286456, 571084, 24571408, 24516880};
    QTest::newRow("values with units and decimal commas read as 0")
        << fixture(QStringLiteral("ru_RU-h-pamyat-podkachka-decimal-comma-english-header.txt"))
        << Values{0, 0, 0, 0};
    QTest::newRow("upper-case labels")
        << QStringLiteral("   total   used   free\nMEM:   800   600   200\nSWAP:   0   0   0\n")
        << Values{800, 200, 0, 0};
    QTest::newRow("no swap line")
        << QStringLiteral("               total        used        free\n"
                          "Mem:     25276018688   370663424 24716013568\n")
        << Values{25276018688, 24716013568, -1, -1};
    QTest::newRow("value line too short for the free column")
        << QStringLiteral("               total        used        free\n"
                          "Mem:     25276018688   370663424\n"
                          "Swap:              0           0           0\n")
        << Values{25276018688, -1, 0, 0};
    QTest::newRow("no heading") << QStringLiteral("Mem:     800   600   200\nSwap:   0   0   0\n")
                                << Values{-1, -1, -1, -1};
    QTest::newRow("column names are case-sensitive")
        << QStringLiteral("   Total   used   Free\nMem:   800   600   200\nSwap:   0   0   0\n")
        << Values{-1, -1, -1, -1};
}

void TestMetrics::parseFreeOutput()
{
    QFETCH(QString, output);
    QFETCH(Values, expected);
    const MemoryTable t = ::parseFreeOutput(output);
    QCOMPARE((Values{t.ramTotal, t.ramFree, t.swapTotal, t.swapFree}), expected);
}

void TestMetrics::memoryValue_data()
{
    QTest::addColumn<MemoryTable>("table");
    QTest::addColumn<uint>("selector");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("value");

    const qint64 GiB = 1073741824;
    const MemoryTable host = table(8 * GiB, 2 * GiB, 2 * GiB, GiB / 2 * 3);
    QTest::newRow("0: 8 GiB with 2 GiB free is 75 % in use") << host << 0u << true << qint64(75);
    QTest::newRow("1: RAM free in whole MiB") << host << 1u << true << qint64(2048);
    QTest::newRow("1: one byte short of 2 MiB is 1 MiB") << table(8 * GiB, 2097151, 0, 0) << 1u << true << qint64(1);
    QTest::newRow("2: a quarter of the swap in use") << host << 2u << true << qint64(25);
    QTest::newRow("2: no swap is 0 % in use") << table(8 * GiB, 2 * GiB, 0, 0) << 2u << true << qint64(0);
    QTest::newRow("3: swap in use in bytes") << host << 3u << true << GiB / 2;
    QTest::newRow("4: RAM and swap free in bytes") << host << 4u << true << GiB / 2 * 7;
    QTest::newRow("9: reads as RAM free in MiB") << host << 9u << true << qint64(2048);
    QTest::newRow("0: RAM total 0 has no share") << table(0, 0, 0, 0) << 0u << false << qint64(0);
    QTest::newRow("1: a missing swap value fails every selector") << table(8 * GiB, 2 * GiB, -1, -1) << 1u << false
                                                                  << qint64(0);
    // The largest value that converts, and more free than total: absurd, but no overflow.
    const qint64 largest = std::numeric_limits<qint64>::max();
    QTest::newRow("0: largest total, none free is 100 %") << table(largest, 0, 0, 0) << 0u << true << qint64(100);
    QTest::newRow("0: free above total goes below 0, held at the limit")
        << table(1, largest, 0, 0) << 0u << true << std::numeric_limits<qint64>::min();
    QTest::newRow("2: largest swap, none free is 100 %") << table(8 * GiB, 2 * GiB, largest, 0) << 2u << true
                                                        << qint64(100);
    QTest::newRow("2: a third of the largest swap in use")
        << table(8 * GiB, 2 * GiB, largest, largest / 3 * 2) << 2u << true << qint64(33);
    QTest::newRow("4: free RAM and swap held at the largest value")
        << table(largest, largest, largest, largest) << 4u << true << largest;
}

void TestMetrics::memoryValue()
{
    QFETCH(MemoryTable, table);
    QFETCH(uint, selector);
    QFETCH(bool, found);
    QFETCH(qint64, value);
    qint64 result = 0;
    QCOMPARE(::memoryValue(table, selector, result), found);
    if (found)
        QCOMPARE(result, value);
}

void TestMetrics::parseCpuStatLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QList<long>>("sample");  // total, busy

    QTest::newRow("aggregate line of this host, as read with its line feed")
        << QStringLiteral("cpu  5214 0 2665 85866 382 0 225 100 0 0\n") << true << QList<long>{94452, 7879};
    QTest::newRow("a counter that does not convert counts as 0")
        << QStringLiteral("cpu  100 x 50 850 0 0 0 0 0 0") << true << QList<long>{1000, 150};
    QTest::newRow("per-CPU line is no aggregate")
        << QStringLiteral("cpu0 2353 0 1063 43666 22 0 88 22 0 0") << false << QList<long>{0, 0};
    QTest::newRow("old kernel with eight counters")
        << QStringLiteral("cpu  5214 0 2665 85866 382 0 225 100") << false << QList<long>{0, 0};
    QTest::newRow("not a cpu line") << QStringLiteral("intr 1184213 0 9 0 0") << false << QList<long>{0, 0};
}

void TestMetrics::parseCpuStatLine()
{
    QFETCH(QString, line);
    QFETCH(bool, usable);
    QFETCH(QList<long>, sample);
    QList<long> data{0, 0};
    QCOMPARE(::parseCpuStatLine(line, data), usable);
    QCOMPARE(data, sample);
}

void TestMetrics::cpuUsagePercent_data()
{
    QTest::addColumn<QList<long>>("first");
    QTest::addColumn<QList<long>>("second");
    QTest::addColumn<int>("usage");

    const QList<long> start{94452, 7879};
    QTest::newRow("37 of 100 ticks busy") << start << QList<long>{94552, 7916} << 37;
    QTest::newRow("29 of 100 ticks busy is 29, not 28") << start << QList<long>{94552, 7908} << 29;
    QTest::newRow("just under 1 % rounds down") << start << QList<long>{194452, 8878} << 0;
    QTest::newRow("every tick busy") << start << QList<long>{94652, 8079} << 100;
    QTest::newRow("no tick between the samples") << start << start << 0;
    QTest::newRow("counters that wrapped between the samples")
        << QList<long>{std::numeric_limits<long>::max() - 49, 100}
        << QList<long>{std::numeric_limits<long>::min() + 50, 137} << 37;
    QTest::newRow("absurd counts: more busy ticks than ticks")
        << start << QList<long>{94552, 6699861459469336575} << 100;
    QTest::newRow("absurd counts: busy ticks too many to multiply")
        << QList<long>{0, 0} << QList<long>{8000000000000000000, 2000000000000000000} << 25;
}

void TestMetrics::cpuUsagePercent()
{
    QFETCH(QList<long>, first);
    QFETCH(QList<long>, second);
    QFETCH(int, usage);
    QCOMPARE(::cpuUsagePercent(first, second), usage);
}

void TestMetrics::pipelineNumber_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<uint>("value");

    QTest::newRow("seconds since boot") << QByteArray("3600") << true << 3600u;
    QTest::newRow("empty output is 0") << QByteArray() << true << 0u;
    QTest::newRow("negative count") << QByteArray("-2") << false << 0u;
    QTest::newRow("error text") << QByteArray("expr: syntax error") << false << 0u;
    QTest::newRow("two lines") << QByteArray("12\n13") << false << 0u;
    QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << false << 0u;
}

void TestMetrics::pipelineNumber()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, converts);
    QFETCH(uint, value);
    uint result = 99;
    QCOMPARE(::pipelineNumber(output, result), converts);
    QCOMPARE(result, value);
}

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
