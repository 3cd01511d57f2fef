// The iostat utilisation parser over recorded outputs, the chunked text search of FILEEXISTS and
// the folder walk of FOLDEREXISTS and FOLDERSIZE.
#include "textsearchreference.h"

#include "workers/fileexists.h"
#include "workers/getdiskusage.h"
#include "workers/probecommon.h"
#include "workers/textsearch.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// Finds the recorded iostat output under data/getdiskusage with QFINDTESTDATA and returns it
// decoded as UTF-8. If the file cannot be opened it returns an empty string, which
// iostatUtilisation rejects before parsing.
QString fixture(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/getdiskusage/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Three reports in the fourteen-column layout with one device at the given utilisations.
QString fourteenColumnReports(const QStringList& utilisations)
{
    // Each value is right-aligned in a field of six by arg(util, 6), so "1.00" becomes "  1.00"
    // and lands as the fourteenth whitespace-separated field, under "%util". Each report is one
    // heading, one sda line and a blank line.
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
    // The device keeps its own bytes and reads them from pos(), which QIODevice advances by each
    // count returned. failuresLeft must count down to zero before any byte comes out.
    FlakyDevice(const QByteArray& bytes, int failures) : bytes(bytes), failuresLeft(failures) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // While failures remain, each read returns -1 and leaves pos() where it was, so the first
        // successful read still starts at byte 0.
        if (failuresLeft > 0) {
            --failuresLeft;
            return -1;
        }
        // The count is clamped to what is left after pos(), so a read at the end returns 0 instead
        // of running past the array.
        const qint64 count = qMin<qint64>(maxSize, bytes.size() - pos());
        memcpy(data, bytes.constData() + pos(), size_t(count));
        return count;
    }
    // Writing is refused; both devices are opened read-only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes;
    int failuresLeft;
};

// A log that never ends: lines of "x" for as long as it is read.
class EndlessDevice : public QIODevice
{
protected:
    // Every read is filled completely and never returns 0 or -1, so a search over this device
    // never reaches an end of data. Only an interruption of its thread can stop it.
    qint64 readData(char* data, qint64 maxSize) override
    {
        memset(data, 'x', size_t(maxSize));
        // The guard keeps a zero-byte read from writing before the start of the buffer.
        if (maxSize > 0)
            data[maxSize - 1] = '\n';
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// What QString::indexOf finds in the whole stream decoded at once, for a match that ends after
// the first `contextBytes` bytes: the answer the chunked search must give.

} // namespace

// Each private slot is one test run by QTEST_GUILESS_MAIN. A slot ending in _data supplies the
// rows for the slot of the same name without that suffix.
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
    void searchAfterContext_data();
    void searchAfterContext();
    void searchAgreesWithDecodedText();
    void noCaseVariantsAboveTheLimit();
    void scanStopsWhenThreadIsInterrupted();
    void scanSkipsWhatIsNoRegularFile_data();
    void scanSkipsWhatIsNoRegularFile();
    void walkStopsWhenThreadIsInterrupted();
    void folderSizesSaturate();
};

void Storage::iostatUtilisation_data()
{
    // Each row holds the iostat text and the mounted devices passed as disks. It also holds the
    // expected matched line count, the %util sum printed with two decimals, and the rounded
    // average.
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

    // The CentOS sample has one matching sda line with a %util of 0.01, which rounds to an average
    // of 0.
    QTest::newRow("\"Device:\" heading, %util in column 13")
        << centos << QStringList{QStringLiteral("/dev/sda1")} << 1 << "0.01" << 0;
    QTest::newRow("%util last, after svctm") << ubuntu << QStringList{QStringLiteral("/dev/sda1")} << 1 << "15.14" << 15;
    // Three reports of vda add up to 131.10, and 131.10 / 3 = 43.7 rounds to 44. The Russian row
    // must give the same numbers, so its decimal commas have to be read like points.
    QTest::newRow("three reports of one disk") << debian << QStringList{QStringLiteral("/dev/vda")} << 3 << "131.10"
                                               << 44;
    QTest::newRow("Russian heading and decimal commas")
        << russian << QStringList{QStringLiteral("/dev/vda")} << 3 << "131.10" << 44;
    // No line names sdb, so nothing matches and both the sum and the average stay 0.
    QTest::newRow("device not mounted") << ubuntu << QStringList{QStringLiteral("/dev/sdb1")} << 0 << "0.00" << 0;
    // The dm-0 line is matched by /dev/dm-0 but not by a /dev/mapper path.
    QTest::newRow("dm-0 is not found in /dev/mapper names")
        << centos << QStringList{QStringLiteral("/dev/mapper/centos-root")} << 0 << "0.00" << 0;
    QTest::newRow("dm-0 mounted under its own name")
        << centos << QStringList{QStringLiteral("/dev/dm-0")} << 1 << "0.01" << 0;
    // sda1 and sda2 both lead to the one sda line, which is counted once, so this row gives the
    // same result as the single-mount row.
    QTest::newRow("disk behind two mounts counts once per report")
        << ubuntu << QStringList{QStringLiteral("/dev/sda1"), QStringLiteral("/dev/sda2")} << 1 << "15.14" << 15;
    // All three reports are averaged, the first one too: 1 + 40 + 50 = 91, and 91 / 3 = 30.33
    // rounds to 30.
    QTest::newRow("since-boot report averaged with two samples")
        << fourteenColumnReports({QStringLiteral("1.00"), QStringLiteral("40.00"), QStringLiteral("50.00")})
        << QStringList{QStringLiteral("/dev/sda1")} << 3 << "91.00" << 30;
    // 0.5 + 0.5 + 1 = 2, and 2 / 3 = 0.67 rounds up to 1.
    QTest::newRow("two thirds of a percent round to 1")
        << fourteenColumnReports({QStringLiteral("0.50"), QStringLiteral("0.50"), QStringLiteral("1.00")})
        << QStringList{QStringLiteral("/dev/sda1")} << 3 << "2.00" << 1;
    // A single report of 2.50 must give an average of 3.
    QTest::newRow("half a percent rounds up")
        << fourteenColumnReports({QStringLiteral("2.50")}) << QStringList{QStringLiteral("/dev/sda1")} << 1 << "2.50"
        << 3;
    // "n/a" still counts as a matched line, with the value 0, so two lines share 10.00 and the
    // average is 5.
    QTest::newRow("value that is not a number counts as 0")
        << fourteenColumnReports({QStringLiteral("n/a"), QStringLiteral("10.00")})
        << QStringList{QStringLiteral("/dev/sda1")} << 2 << "10.00" << 5;
    // The sda line has three fields, fewer than the five the heading needs to reach %util, so it
    // is skipped and only sdb's 20.00 counts.
    QTest::newRow("line shorter than the %util column")
        << shortLine << QStringList{QStringLiteral("/dev/sda1"), QStringLiteral("/dev/sdb1")} << 1 << "20.00" << 20;
    // Without a heading no column is known, so even a full-looking sda line is not matched.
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
    // Comparing the sum as text with two decimals absorbs small floating-point error from the
    // addition.
    QTEST(QString::number(result.sum, 'f', 2), "sum");
    QTEST(result.average(), "average");
}

void Storage::chunkedSearch_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseIgnore");
    QTest::addColumn<bool>("found");

    // The same line is cut into pieces of several sizes, so the search must carry what it needs
    // from one feed call to the next.
    const QByteArray line("hello ALERT world");
    QTest::newRow("inside one piece") << line << 100 << "ALERT" << false << true;
    QTest::newRow("across two pieces") << line << 8 << "ALERT" << false << true;
    QTest::newRow("across many pieces shorter than the text") << line << 2 << "ALERT" << false << true;
    // The length 13 is given so that the two NUL bytes stay in the array instead of ending it.
    QTest::newRow("after a NUL byte") << QByteArray("bin\0\0ry ALERT", 13) << 100 << "ALERT" << false << true;
    // "x " takes two bytes, so pieces of three cut the first Cyrillic letter after its first byte.
    QTest::newRow("character split between pieces")
        << QByteArray("x Журнал") << 3 << QStringLiteral("Журнал") << false << true;
    QTest::newRow("case ignored, Cyrillic")
        << QByteArray("ОШИБКА диска") << 5 << QStringLiteral("ошибка") << true << true;
    QTest::newRow("case kept") << line << 100 << "alert" << false << false;
    QTest::newRow("case ignored across pieces") << line << 9 << "alert" << true << true;
    // The leading bytes are not valid UTF-8, and the text after them must still be found.
    QTest::newRow("invalid bytes before the text") << QByteArray("\xff\xfe ALERT") << 3 << "ALERT" << false << true;
    QTest::newRow("absent") << line << 4 << "ALARM" << false << false;
    // Pieces of two put the invalid byte together with the first byte of Ж, then its second byte
    // arrives alone.
    QTest::newRow("character split right after an invalid byte")
        << QByteArray("\x80\xd0\x96") << 2 << QStringLiteral("Ж") << false << true;
    // With case ignored, the three-byte KELVIN SIGN stands for k, so the needle and the match
    // differ in byte length.
    QTest::newRow("case ignored, KELVIN SIGN for k")
        << QByteArray("a \xe2\x84\xaa" "ernel panic") << 4 << "KERNEL PANIC" << true << true;
    // Pieces of six end right after the first byte of the two-byte LONG S, so the case variant is
    // cut in two.
    QTest::newRow("case ignored, LONG S for s, split")
        << QByteArray("disk \xc5\xbf" "ector") << 6 << "SECTOR" << true << true;
    // With case kept, a case variant is a different character.
    QTest::newRow("case kept, KELVIN SIGN is no k")
        << QByteArray("\xe2\x84\xaa" "ernel") << 100 << "kernel" << false << false;
    QTest::newRow("case ignored, dotted capital I is no i")
        << QByteArray("\xc4\xb0" "nfo") << 100 << "info" << true << false;
    // A capital sigma must match both the medial and the final small sigma of the needle.
    QTest::newRow("case ignored, Greek final sigma")
        << QByteArray("\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3") << 3 << QStringLiteral("σοφος") << true << true;
    // A four-byte sequence is fed one byte at a time. In the QString needle the character is a
    // surrogate pair.
    QTest::newRow("case ignored, character beyond the BMP")
        << QByteArray("\xf0\x90\x90\x80!") << 1 << QStringLiteral("\U00010428!") << true << true;
    // An invalid byte decodes to U+FFFD, and a needle holding U+FFFD matches it.
    QTest::newRow("replacement character matches an invalid byte")
        << QByteArray("a\xff" "b") << 1 << QStringLiteral("a\uFFFDb") << false << true;
    // A leading byte order mark is kept as a character rather than dropped as a header, so a
    // needle may begin with U+FEFF.
    QTest::newRow("byte order mark is a character")
        << QByteArray("\xef\xbb\xbfID") << 2 << QStringLiteral("\uFEFFid") << true << true;
}

void Storage::chunkedSearch()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pieceSize);
    QFETCH(QString, needle);
    QFETCH(bool, caseIgnore);

    ChunkedTextSearch search(needle, caseIgnore ? Qt::CaseInsensitive : Qt::CaseSensitive);
    bool found = false;
    // Pieces are fed in order until one reports a hit, and the last piece is whatever remains: for
    // example, 17 bytes in pieces of 8 go in as 8, 8 and 1.
    for (int start = 0; start < bytes.size() && !found; start += pieceSize)
        found = search.feed(bytes.constData() + start, qMin(pieceSize, bytes.size() - start));
    QTEST(found, "found");
}

void Storage::failingReads_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("found");

    // With one failure the read is tried again and the text is found. With a million failures the
    // device never yields a byte, and the search must give up with false.
    QTest::newRow("one failed read is retried") << 1 << true;
    QTest::newRow("reads failing for good end the scan") << 1000000 << false;
}

void Storage::failingReads()
{
    QFETCH(int, failures);
    const QByteArray bytes("first ALERT\n");
    FlakyDevice device(bytes, failures);
    // Unbuffered makes each read reach readData directly, so every -1 is seen by the search
    // itself. The needle "t ALERT" reaches back into "first", so the text must be read from the
    // first byte.
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QTEST(searchDevice(device, bytes.size(), QStringLiteral("t ALERT"), Qt::CaseSensitive), "found");
}

void Storage::searchAfterContext_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseIgnore");
    QTest::addColumn<bool>("found");

    // The context is passed in without being searched, and only a match that ends in the bytes fed
    // afterwards counts. So "kernel" wholly inside "x kernel" is not reported.
    QTest::newRow("ends after the context") << QByteArray("x ker") << QByteArray("nel\n") << "kernel" << false << true;
    QTest::newRow("inside the context") << QByteArray("x kernel") << QByteArray("\n") << "kernel" << false << false;
    // Even with case ignored, a variant of the needle lying wholly inside the context is not
    // reported.
    QTest::newRow("inside the context, shorter variants")
        << QByteArray("x kernel") << QByteArray("\n") << QStringLiteral("\u212Aernel") << true << false;
    // The context is seven bytes, three for KELVIN SIGN and four for "erne". One fed byte then
    // completes KERNEL, which ends after the context.
    QTest::newRow("ends after the context, longer variant")
        << QByteArray("\xe2\x84\xaa" "erne") << QByteArray("l") << "KERNEL" << true << true;
    QTest::newRow("decoded text, inside the context")
        << QByteArray("a\xff") << QByteArray("b") << QStringLiteral("a\uFFFD") << false << false;
    QTest::newRow("decoded text, ends after the context")
        << QByteArray("a\xff") << QByteArray("b") << QStringLiteral("\uFFFDb") << false << true;
}

void Storage::searchAfterContext()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, needle);
    QFETCH(bool, caseIgnore);

    // The context is written into the buffer that pieceBuffer hands out, then handed over with
    // passPiece, using the same count both times, before feed is called.
    ChunkedTextSearch search(needle, caseIgnore ? Qt::CaseInsensitive : Qt::CaseSensitive);
    memcpy(search.pieceBuffer(context.size()), context.constData(), size_t(context.size()));
    search.passPiece(context.size());
    QTEST(search.feed(bytes.constData(), bytes.size()), "found");
}

// Random streams of characters that matter (case variants of other lengths, characters beyond the
// BMP, a byte order mark, NUL, invalid and cut sequences), cut at random, with texts taken from the
// stream or made up: the search answers as the whole decoded text does.
void Storage::searchAgreesWithDecodedText()
{
    const QList<QByteArray> atoms = {
        "a", "k", "s", "K", "S", "r", " ", QByteArray("\0", 1), "\xd0\xb6", "\xd0\x96", "\xe2\x84\xaa", "\xc5\xbf",
        "\xef\xbb\xbf", "\xef\xbf\xbd", "\xf0\x9f\x98\x80", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", "\xcf\x83",
        "\xcf\x82", "\xce\xa3", "\xe2\x84\xa6", "\xcf\x89", "\xc3\x9f", "\xe1\xba\x9e", "\xc4\xb0", "i", "\x80",
        "\xff", "\xe2", "\xe2\x84", "\xf0\x9f", "\xc0", "\xed\xa0\x80", "\xd0", "\xc5"};
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    // The fixed seed repeats the same streams on every run, so a failure reported below can be
    // replayed.
    QRandomGenerator random(20240611);
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray stream;
        // Every fourth round appends up to 399 atoms and the others up to 39, each atom whole.
        const int atomCount = random.bounded(1, round % 4 == 0 ? 400 : 40);
        for (int i = 0; i < atomCount; ++i)
            stream += atoms.at(random.bounded(atoms.size()));
        // IgnoreHeader keeps a leading byte order mark as a character, as the search does. The
        // state holds back a cut sequence at the end instead of emitting it.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = utf8->toUnicode(stream.constData(), stream.size(), &state);
        QString needle;
        // In half the rounds the needle is one to eight characters taken from the decoded text,
        // for example at most 2 from position 5 of a 7-character text, sometimes upper- or
        // lowercased. Otherwise it is decoded from one to four fresh atoms and may not occur at
        // all.
        if (random.bounded(2) == 0 && !text.isEmpty()) {
            const int from = random.bounded(text.size());
            needle = text.mid(from, random.bounded(1, qMin(8, text.size() - from) + 1));
            if (random.bounded(2) == 0)
                needle = random.bounded(2) == 0 ? needle.toUpper() : needle.toLower();
        } else {
            QByteArray bytes;
            for (int i = random.bounded(1, 5); i > 0; --i)
                bytes += atoms.at(random.bounded(atoms.size()));
            QTextCodec::ConverterState needleState(QTextCodec::IgnoreHeader);
            needle = utf8->toUnicode(bytes.constData(), bytes.size(), &needleState);
        }
        // A needle decoded only from a cut sequence comes out empty, because the state keeps those
        // bytes back; such rounds are skipped.
        if (needle.isEmpty())
            continue;
        // A third of the rounds first pass between 0 and all of the stream's bytes as context.
        const int contextBytes = random.bounded(3) == 0 ? random.bounded(stream.size() + 1) : 0;
        const int pieceSize = random.bounded(1, round % 4 == 0 ? 200 : 12);
        // Each stream and needle is checked once with case kept and once with case ignored.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            ChunkedTextSearch search(needle, cs);
            // The context goes in as pieces of the same size, then feeding resumes at the first
            // byte after it.
            for (int start = 0; start < contextBytes; start += pieceSize) {
                const int size = qMin(pieceSize, contextBytes - start);
                memcpy(search.pieceBuffer(size), stream.constData() + start, size_t(size));
                search.passPiece(size);
            }
            bool hit = false;
            for (int start = contextBytes; start < stream.size() && !hit; start += pieceSize)
                hit = search.feed(stream.constData() + start, qMin(pieceSize, stream.size() - start));
            const bool expected = foundInDecodedText(stream, contextBytes, needle, cs);
            // The stream and the needle are printed as hex bytes so that a failing case can be
            // rebuilt exactly.
            QVERIFY2(hit == expected, qPrintable(QStringLiteral("stream %1, context %2, pieces of %3, text %4, %5")
                                                     .arg(QString::fromLatin1(stream.toHex(' ')))
                                                     .arg(contextBytes)
                                                     .arg(pieceSize)
                                                     .arg(QString::fromLatin1(needle.toUtf8().toHex(' ')))
                                                     .arg(cs == Qt::CaseSensitive ? "case kept" : "case ignored")));
            // Counts the cases where the reference finds the text, to show below that hits are
            // common.
            found += expected;
        }
    }
    // Both answers came up often enough to mean something.
    QVERIFY(found > 1000);
}

// The search looks for case variants among the characters up to U+1FFFF only.
void Storage::noCaseVariantsAboveTheLimit()
{
    // Every code point is checked. For any character above U+1FFFF, or whose case fold lies above
    // it, folding must give the character back, so no case variant lies outside the range the
    // search covers.
    for (uint c = 0; c <= 0x10FFFF; ++c) {
        const uint folded = QChar::toCaseFolded(c);
        if (c > 0x1FFFF || folded > 0x1FFFF)
            QCOMPARE(folded, c);
    }
}

void Storage::scanStopsWhenThreadIsInterrupted()
{
    EndlessDevice log;
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // found starts out true, so the last check proves that searchDevice returned false rather than
    // never finishing.
    bool found = true;
    std::unique_ptr<QThread> scan(QThread::create([&] {
        // The length given is the largest qint64, so the scan has no end of its own.
        found = searchDevice(log, std::numeric_limits<qint64>::max(), QStringLiteral("ALERT"), Qt::CaseSensitive);
    }));
    scan->start();
    // Waits until bytes have been read, so the interruption arrives during the scan rather than
    // before it.
    QTRY_VERIFY(log.pos() > 0);
    scan->requestInterruption();
    // If the search ignored the interruption, the thread would not end within 5 s.
    QVERIFY(scan->wait(5000));
    QVERIFY(!found);
}

void Storage::scanSkipsWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");

    // An empty path tells the test to make a FIFO in its temporary directory.
    QTest::newRow("a FIFO that no one writes to") << QString() << "ALERT";
    QTest::newRow("a file of /sys, holding the text") << "/sys/devices/system/cpu/online" << "0";
    QTest::newRow("/proc/kcore, a memory image of about 128 TB") << "/proc/kcore" << "ALERT";
}

// A file that is no regular file, or is one of the kernel's, is never read: the scan answers at
// once with "not found" and the offset it was given (a FIFO would block the open, /proc/kcore
// would take days).
void Storage::scanSkipsWhatIsNoRegularFile()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QTemporaryDir dir;
    // The directory lives until the end of the test, so the FIFO exists while it is scanned.
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // A kernel file that this host lacks skips the row.
    if (!QFileInfo::exists(path))
        QSKIP("not on this host");
    FILEEXISTS_Worker worker(nullptr, path, true, true, true, text, false, true, 7);
    long long offset = 7;
    // scanFile is called directly with offset 7. It must answer -1 and leave the offset as it was.
    QCOMPARE(worker.scanFile(path, text, false, true, offset), -1);
    QCOMPARE(offset, 7LL);
}

void Storage::walkStopsWhenThreadIsInterrupted()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    for (const char* name : {"a", "sub/b"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Without an interruption, the walk counts a and sub/b, 2 files, and reports itself complete.
    FolderTally whole = tallyFolder(dir.path(), true, true);
    QCOMPARE(whole.files, 2ULL);
    QVERIFY(whole.complete);

    FolderTally stopped;
    std::unique_ptr<QThread> walk(QThread::create([&] {
        // The thread asks for its own interruption before walking, so tallyFolder sees it from the
        // start and returns incomplete with no file counted.
        QThread::currentThread()->requestInterruption();
        stopped = tallyFolder(dir.path(), true, true);
    }));
    walk->start();
    QVERIFY(walk->wait(5000));
    QVERIFY(!stopped.complete);
    QCOMPARE(stopped.files, 0ULL);
}

void Storage::folderSizesSaturate()
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    // Sums that fit come back exact, and any sum past the largest qint64 is held at it. For
    // example, 2^62 + 2^62 = 2^63 is one past that value.
    QCOMPARE(saturatingAdd(1, 2), qint64(3));
    QCOMPARE(saturatingAdd(largest - 1, 1), largest);
    QCOMPARE(saturatingAdd(largest - 1, 2), largest);
    QCOMPARE(saturatingAdd(Q_INT64_C(1) << 62, Q_INT64_C(1) << 62), largest);
    QCOMPARE(saturatingAdd(largest, largest), largest);
}

QTEST_GUILESS_MAIN(Storage)
#include "tst_storage.moc"
