// Disk and file probes through the real daemon, as the console uses them.
#include "agentharness.h"
#include "general.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the bytes and checks each step. The default WriteOnly mode truncates the file, while
// Append adds to it. A failed check returns from this helper only, with the failure recorded
// against the running test.
void writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    QVERIFY2(file.open(mode), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The resident-memory peak of a process, in kB.
qint64 peakResidentKb(pid_t pid)
{
    // Reads /proc/<pid>/status and takes the number after "VmHWM:", so "VmHWM:   51200 kB" gives
    // 51200. Returns -1 when the file cannot be opened or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The name iostat gives the device behind the first counted volume ("vda" for /dev/vda).
QString firstDiskIostatName()
{
    // Takes the first mounted volume that isCountedVolume accepts and keeps the last path segment
    // of its device name. Returns an empty string when no volume is accepted.
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes)
        if (isCountedVolume(volume))
            return volumeDeviceName(volume).section(QLatin1Char('/'), -1);
    return QString();
}

// One df line: the file system type, plus the available and total sizes, both in bytes because df
// runs with -B1.
struct DfRow
{
    QString type;
    qint64 available;
    qint64 size;
};

} // namespace

// The tests share one daemon, started once in initTestCase in debug mode. They also share one
// temporary directory: its files are made there, later tests read them, and some tests add files
// of their own.
class StorageDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void diskListAndSpaceAgreeWithDf();
    void diskSpaceRefusesWhatIsNotAMountedDevice_data();
    void diskSpaceRefusesWhatIsNotAMountedDevice();
    void diskUsageFromRealIostat();
    void diskUsageThroughFakeIostat_data();
    void diskUsageThroughFakeIostat();
    void fileExists_data();
    void fileExists();
    void unreadableFile();
    void searchFindsCutText_data();
    void searchFindsCutText();
    void searchFollowsGrowingAndTruncatedFile();
    void searchIgnoringCaseDoesNotFindOldLinesAgain();
    void kernelFilesAreNotRead_data();
    void kernelFilesAreNotRead();
    void bigFileIsScannedInBoundedMemory();
    void folderProbes_data();
    void folderProbes();
    void folderProbesCountOddEntries();
    void folderSizeHeldAtLargestValue();
    void comparisonModes_data();
    void comparisonModes();
    void fileSize_data();
    void fileSize();
    void fileAge();
    void tooFewFieldsGetNoReply_data();
    void tooFewFieldsGetNoReply();
    void debugLogShowsReceivedValues_data();
    void debugLogShowsReceivedValues();

private:
    // Asks as the console does. A request that arrives while the previous one of its type is still
    // being reaped is dropped without a reply, so a silent request is sent again, each time on a
    // connection of its own.
    QString ask(const QString& request, int timeoutMs = 15000);
    QString path(const QString& name) const { return work.path() + QLatin1Char('/') + name; }
    // Replaces %D with the test's directory.
    QString inWork(QString text) const { return text.replace(QStringLiteral("%D"), work.path()); }

    // The daemon asked by every test except the fake-iostat one, which starts its own.
    Agent agent;
    QTemporaryDir work;
};

// Opens a first connection at once and another after each further second without a reply, up to
// five. Each pass polls every connection for 20 ms and returns the first line any of them gets.
// With no reply at all, connections open at about 0, 1, 2, 3 and 4 s, and a null string comes back
// at the timeout.
QString StorageDaemon::ask(const QString& request, int timeoutMs)
{
    // Earlier connections stay open in the vector, so a late reply to an earlier attempt is still
    // taken.
    std::vector<std::unique_ptr<AgentClient>> attempts;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceAttempt;
    while (clock.elapsed() < timeoutMs) {
        if (attempts.empty() || (attempts.size() < 5 && sinceAttempt.elapsed() > 1000)) {
            attempts.emplace_back(new AgentClient(agent.port()));
            attempts.back()->send(request.toUtf8());
            sinceAttempt.start();
        }
        for (const auto& client : attempts) {
            const QString line = client->reply(20);
            if (!line.isNull())
                return line;
        }
    }
    return QString();
}

void StorageDaemon::initTestCase()
{
    QVERIFY(work.isValid());
    // The INI file is written before start, which receives the port and "true" for debug mode.
    agent.writeIni();
    // Debug mode, so that the reply slots write what they received to the log.
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));

    // log.txt is 29 bytes: 11 for the first line and 18 for the second. ALERT runs from byte 18 to
    // byte 22, and replies after a full scan carry 29.
    writeFile(path(QStringLiteral("log.txt")), "first line\nsecond ALERT line\n");
    QVERIFY(QFile::link(path(QStringLiteral("log.txt")), path(QStringLiteral("link.txt"))));
    // In UTF-8 this is 24 bytes: twelve for the first word, one space, ten for the second word and
    // one newline.
    writeFile(path(QStringLiteral("журнал.log")), "Ошибка диска\n");
    writeFile(path(QStringLiteral("size1500.bin")), QByteArray(1500, 'b'));
    writeFile(path(QStringLiteral("size1023.bin")), QByteArray(1023, 'b'));
    QFile sparse(path(QStringLiteral("sparse.bin")));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    // Resizing without writing gives a file of 3221225477 bytes, beyond 32 bits, without writing
    // its contents.
    QVERIFY(sparse.resize(Q_INT64_C(3) * 1073741824 + 5));
    sparse.close();

    // tree/: two files on top (one hidden), links to a file, to a folder and to nothing, and
    // files deeper down, one in a hidden folder. Only the four regular files count.
    QDir dir(work.path());
    // mkpath also creates tree and tree/sub along the way.
    QVERIFY(dir.mkpath(QStringLiteral("tree/sub/.hsub")));
    QVERIFY(dir.mkpath(QStringLiteral("tree/empty")));
    // The four regular files hold 10 + 20 + 30 + 40 = 100 bytes, the FOLDERSIZE expected for tree.
    writeFile(path(QStringLiteral("tree/a.txt")), QByteArray(10, 'a'));
    writeFile(path(QStringLiteral("tree/.hidden")), QByteArray(20, 'h'));
    writeFile(path(QStringLiteral("tree/sub/b.txt")), QByteArray(30, 'b'));
    writeFile(path(QStringLiteral("tree/sub/.hsub/c.txt")), QByteArray(40, 'c'));
    // None of the three links may be counted. Following dirlink would add sub/b.txt a second time.
    QVERIFY(QFile::link(path(QStringLiteral("tree/a.txt")), path(QStringLiteral("tree/link"))));
    QVERIFY(QFile::link(path(QStringLiteral("tree/sub")), path(QStringLiteral("tree/dirlink"))));
    QVERIFY(QFile::link(path(QStringLiteral("tree/nowhere")), path(QStringLiteral("tree/broken"))));
}

void StorageDaemon::diskListAndSpaceAgreeWithDf()
{
    // The reply is the head, then the devices joined by "$%", then "$#". The slice drops the head
    // and the trailing "$#".
    const QString list = ask(QStringLiteral("GETDISKLIST#"));
    const QString head = QStringLiteral("AgentReply$#0$#");
    QVERIFY2(list.startsWith(head) && list.endsWith(QStringLiteral("$#")), qPrintable(list));
    const QStringList disks = list.mid(head.size(), list.size() - head.size() - 2).split(QStringLiteral("$%"));
    // The daemon's test directories are bind mounts from the same device: listed once all the same.
    QCOMPARE(QStringList(disks).removeDuplicates(), 0);

    QProcess df;
    // -B1 gives bytes and --output picks source, type, available and size. The header is dropped
    // by mid(1), and any line that does not split into exactly four fields is left out.
    df.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=source,fstype,avail,size")});
    QVERIFY(df.waitForFinished(10000));
    QHash<QString, DfRow> mounted;
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split(QLatin1Char('\n')).mid(1);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() == 4)
            mounted.insert(fields.at(0), {fields.at(1), fields.at(2).toLongLong(), fields.at(3).toLongLong()});
    }

    // Each /dev device that df lists, other than tmpfs or hgfs types, must appear in the daemon's
    // list.
    for (auto row = mounted.cbegin(); row != mounted.cend(); ++row)
        if (row.key().startsWith(QStringLiteral("/dev/")) && row->type != QStringLiteral("tmpfs") &&
            !row->type.contains(QStringLiteral("hgfs")))
            QVERIFY2(disks.contains(row.key()), qPrintable(row.key()));

    // The reverse check: every listed disk must be a df source that is not tmpfs. GETDSPACE gives
    // the available bytes first, then the total.
    for (const QString& disk : disks) {
        QVERIFY2(mounted.contains(disk), qPrintable(disk));
        const DfRow& row = mounted[disk];
        QVERIFY(row.type != QStringLiteral("tmpfs"));
        const QString space = ask(QStringLiteral("GETDSPACE#") + disk);
        const QStringList numbers = space.mid(head.size(), space.size() - head.size() - 2).split(QStringLiteral("$%"));
        QVERIFY2(space.startsWith(head) && numbers.size() == 2, qPrintable(space));
        // The total must match df exactly.
        QCOMPARE(numbers.at(1).toLongLong(), row.size);
        // Other programs write meanwhile: the available bytes may have moved a little.
        QVERIFY2(qAbs(numbers.at(0).toLongLong() - row.available) < Q_INT64_C(256) * 1024 * 1024, qPrintable(space));
    }
}

void StorageDaemon::diskSpaceRefusesWhatIsNotAMountedDevice_data()
{
    QTest::addColumn<QString>("device");
    // "/" is a mount point rather than a device, so it is refused just like a name that exists
    // nowhere.
    QTest::newRow("a mount point") << QStringLiteral("/");
    QTest::newRow("a RAM file system") << QStringLiteral("tmpfs");
    QTest::newRow("a device that is not there") << QStringLiteral("/dev/no-such-disk");
}

void StorageDaemon::diskSpaceRefusesWhatIsNotAMountedDevice()
{
    QFETCH(QString, device);
    // The error repeats the device string between quotes.
    QCOMPARE(ask(QStringLiteral("GETDSPACE#") + device),
             QStringLiteral("AgentError$##-1 No access to the device or the device is missing \"%1\"").arg(device));
}

void StorageDaemon::diskUsageFromRealIostat()
{
    // The pattern allows only digits, so a negative or fractional usage fails; the value must also
    // be at most 100.
    static const QRegularExpression reply(QStringLiteral("^AgentReply\\$#0\\$#(\\d+)\\$#$"));
    const QString line = ask(QStringLiteral("GETDISKUSAGE#"), 20000);
    const QRegularExpressionMatch match = reply.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QVERIFY(match.captured(1).toInt() <= 100);
}

void StorageDaemon::diskUsageThroughFakeIostat_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reply");

    // Uses the fourteen-column layout of the parser test, with the first counted disk at 1, 40 and
    // 50. An extra device sits at 99, and no mount names it.
    const QString disk = firstDiskIostatName();
    QString reports;
    for (const char* util : {"1.00", "40.00", "50.00"})
        reports += QStringLiteral("Device:         rrqm/s   wrqm/s     r/s     w/s    rkB/s    wkB/s avgrq-sz avgqu-sz"
                                  "   await r_await w_await  svctm  %util\n"
                                  "%1               0.00     0.02    0.13    0.11     5.27     1.10    52.53     0.00"
                                  "    0.88    0.53    1.29   0.52  %2\n"
                                  "zz9               0.00     0.02    0.13    0.11     5.27     1.10    52.53     0.00"
                                  "    0.88    0.53    1.29   0.52  99.00\n\n")
                       .arg(disk, QLatin1String(util));
    // The quoted heredoc passes the reports to cat unchanged. The mounted disk averages 91 / 3 =
    // 30.33, which rounds to 30, and zz9's 99 must not count.
    QTest::newRow("mounted disk averaged over three reports")
        << QStringLiteral("#!/bin/sh\ncat <<'EOF'\nLinux 3.10.0 (host)\n\n%1EOF\n").arg(reports)
        << QStringLiteral("AgentReply$#0$#30$#");
    // An iostat that writes to stderr and exits with 3 turns the reply into an error naming that
    // code.
    QTest::newRow("iostat fails") << QStringLiteral("#!/bin/sh\necho 'Cannot open /proc/diskstats' >&2\nexit 3\n")
                                  << QStringLiteral("AgentError$#Process completed with error: 3");
}

void StorageDaemon::diskUsageThroughFakeIostat()
{
    QFETCH(QString, script);
    // Without a counted disk, the reports would name no mounted device.
    if (firstDiskIostatName().isEmpty())
        QSKIP("no mounted disk on this machine");
    // A separate daemon whose iostat is the script, started without the debug argument.
    Agent fake;
    fake.writeIni();
    fake.addFakeTool(QStringLiteral("iostat"), script);
    QVERIFY(fake.start());
    QTEST(fake.request("GETDISKUSAGE#", 10000), "reply");
}

void StorageDaemon::fileExists_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    // Fields: path, detailedCheck, checkContent, expectFound, text, caseIgnore, isUnicode, offset.
    const QString size = QString::number(QFileInfo(path(QStringLiteral("log.txt"))).size());
    // Plain checks (detailedCheck 0) answer 9 or 8 with offset 0. An existing file is named by its
    // absolute path, a missing one exactly as sent, "./" included.
    QTest::newRow("existing file: 9 and the absolute path")
        << "FILEEXISTS#%D/log.txt#0#0#0##0#0#0" << "AgentReply$#9$#%D/log.txt$%0$#";
    QTest::newRow("missing file: 8 and the path as received")
        << "FILEEXISTS#%D/./missing.txt#0#0#0##0#0#0" << "AgentReply$#8$#%D/./missing.txt$%0$#";
    QTest::newRow("a directory is no file") << "FILEEXISTS#%D/tree#0#0#0##0#0#0" << "AgentReply$#8$#%D/tree$%0$#";
    // The link leads to log.txt, so the reply names the target.
    QTest::newRow("a link answers with its target")
        << "FILEEXISTS#%D/link.txt#0#0#0##0#0#0" << "AgentReply$#9$#%D/log.txt$%0$#";
    QTest::newRow("Cyrillic file name") << QStringLiteral("FILEEXISTS#%D/журнал.log#0#0#0##0#0#0")
                                        << QStringLiteral("AgentReply$#9$#%D/журнал.log$%0$#");
    // Detailed checks (-1) answer 1 for a missing file and echo the offset.
    QTest::newRow("detailed, missing file: 1") << "FILEEXISTS#%D/missing.txt#-1#0#0##0#0#3"
                                               << "AgentReply$#1$#%D/missing.txt$%3$#";
    // With checkContent 0 the answer is 0 and the offset stays as sent.
    QTest::newRow("detailed, no content check: 0, offset unchanged")
        << "FILEEXISTS#%D/log.txt#-1#0#0#ALERT#0#0#5" << "AgentReply$#0$#%D/log.txt$%5$#";
    // An empty text to look for gives 2 and keeps the offset.
    QTest::newRow("no text to look for, readable: 2, offset unchanged")
        << "FILEEXISTS#%D/log.txt#-1#-1#-1##0#0#7" << "AgentReply$#2$#%D/log.txt$%7$#";
    // A scan reports the file size, 29, as the new offset whether or not the text was found.
    // Expected text answers 4 or 5, unwanted text 7 or 6.
    QTest::newRow("expected text found: 4") << "FILEEXISTS#%D/log.txt#-1#-1#-1#ALERT#0#0#0"
                                            << "AgentReply$#4$#%D/log.txt$%" + size + "$#";
    QTest::newRow("expected text absent: 5") << "FILEEXISTS#%D/log.txt#-1#-1#-1#ALARM#0#0#0"
                                             << "AgentReply$#5$#%D/log.txt$%" + size + "$#";
    QTest::newRow("unwanted text found: 7") << "FILEEXISTS#%D/log.txt#-1#-1#0#ALERT#0#0#0"
                                            << "AgentReply$#7$#%D/log.txt$%" + size + "$#";
    QTest::newRow("unwanted text absent: 6") << "FILEEXISTS#%D/log.txt#-1#-1#0#ALARM#0#0#0"
                                             << "AgentReply$#6$#%D/log.txt$%" + size + "$#";
    // With case kept, "alert" does not match ALERT, so the answer is 5.
    QTest::newRow("case kept when asked") << "FILEEXISTS#%D/log.txt#-1#-1#-1#alert#0#0#0"
                                          << "AgentReply$#5$#%D/log.txt$%" + size + "$#";
    // With case ignored, the whole Cyrillic line matches, and 24 is the file's size.
    QTest::newRow("Cyrillic text, case ignored")
        << QStringLiteral("FILEEXISTS#%D/журнал.log#-1#-1#-1#ошибка ДИСКА#-1#-1#0")
        << QStringLiteral("AgentReply$#4$#%D/журнал.log$%24$#");
    // From offset 24 the only ALERT, at bytes 18 to 22, lies behind the scan, so the answer is 5.
    QTest::newRow("search starts at the offset") << "FILEEXISTS#%D/log.txt#-1#-1#-1#ALERT#0#0#24"
                                                 << "AgentReply$#5$#%D/log.txt$%" + size + "$#";
    // Fields that are not numbers count as 0: a plain check with offset 0.
    QTest::newRow("unparsable flags and offset: plain check, offset 0")
        << "FILEEXISTS#%D/log.txt#yes#no#x#ALERT#x#x#x" << "AgentReply$#9$#%D/log.txt$%0$#";
    // Lowercase "alert" is found here, unlike with 0 in the case fields. With the unparsable
    // expectFound, that is the unwanted answer 7.
    QTest::newRow("unparsable flags: not expected, case ignored, from the start")
        << "FILEEXISTS#%D/log.txt#-1#-1#?#alert#?#?#?" << "AgentReply$#7$#%D/log.txt$%" + size + "$#";
}

void StorageDaemon::fileExists()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    // %D is replaced in both the request and the reply, so the expected paths name the work
    // directory.
    QCOMPARE(ask(inWork(request)), inWork(reply));
}

void StorageDaemon::unreadableFile()
{
    // Root reads files whatever their permission bits, so the check would not hold.
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    const QString file = path(QStringLiteral("closed.txt"));
    writeFile(file, "ALERT\n");
    // Only the owner write bit is left, so the daemon can see the file but not read it.
    QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
    // Unreadable with no text gives 3 and the offset as sent; with a text it gives 5 and offset 0.
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1##0#0#4").arg(file)),
             QStringLiteral("AgentReply$#3$#%1$%4$#").arg(file));
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#ALERT#0#0#0").arg(file)),
             QStringLiteral("AgentReply$#5$#%1$%0$#").arg(file));
}

void StorageDaemon::searchFindsCutText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");

    // The file is read 32769 bytes at a time.
    QTest::newRow("text across the first chunk boundary") << QByteArray(32767, 'x') + "ALERT\n" << "ALERT";
    // In the first row ALERT starts at byte 32767, crossing the boundary at 32769. Here it starts
    // at 65536, crossing the boundary at 65538.
    QTest::newRow("text across the second chunk boundary") << QByteArray(65536, 'x') + "ALERT\n" << "ALERT";
    QTest::newRow("text after a NUL byte") << QByteArray("core\0dumped ALERT\n", 18) << "ALERT";
    // 32768 bytes of x put Ж at bytes 32768 and 32769, so the boundary after byte 32769 cuts it.
    // The request ignores case, so "журнал" matches "Журнал".
    QTest::newRow("character cut at the chunk boundary")
        << QByteArray(32768, 'x') + QByteArray("Журнал ошибок\n") << QStringLiteral("журнал");
}

void StorageDaemon::searchFindsCutText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    const QString file = path(QStringLiteral("cut.log"));
    writeFile(file, content);
    // Expects 4, with the offset at the file size.
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#%2#-1#-1#0").arg(file, text)),
             QStringLiteral("AgentReply$#4$#%1$%%2$#").arg(file).arg(content.size()));
}

void StorageDaemon::searchFollowsGrowingAndTruncatedFile()
{
    const QString file = path(QStringLiteral("growing.log"));
    const auto search = [&](qint64 offset) {
        return ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#ALERT#0#0#%2").arg(file).arg(offset));
    };
    const auto reply = [&](int code, qint64 offset) {
        return QStringLiteral("AgentReply$#%1$#%2$%%3$#").arg(code).arg(file).arg(offset);
    };

    // "start\n" is 6 bytes with no ALERT: 5, offset 6.
    writeFile(file, "start\n");
    QCOMPARE(search(0), reply(5, 6));
    // "ALERT one\n" adds 10 bytes, found from offset 6 and ending at 16. Asked again from 16,
    // nothing is new.
    writeFile(file, "ALERT one\n", QIODevice::Append);
    QCOMPARE(search(6), reply(4, 16));
    QCOMPARE(search(16), reply(5, 16));
    // A line written in two pieces, the console asking in between.
    writeFile(file, "half AL", QIODevice::Append);
    // "half AL" brings the size to 23 without a whole match. After "ERT\n", the match starts
    // before 23 but ends after it, and is found with offset 27.
    QCOMPARE(search(16), reply(5, 23));
    writeFile(file, "ERT\n", QIODevice::Append);
    QCOMPARE(search(23), reply(4, 27));
    // Rotated: the file starts again smaller than the offset the console holds.
    writeFile(file, "ALERT\n", QIODevice::WriteOnly | QIODevice::Truncate);
    // A size of 6, below the held 27, answers 5 and moves the offset to 6. The ALERT already in
    // the new file is not reported; the next line appended is.
    QCOMPARE(search(27), reply(5, 6));
    writeFile(file, "next ALERT\n", QIODevice::Append);
    QCOMPARE(search(6), reply(4, 17));
}

void StorageDaemon::searchIgnoringCaseDoesNotFindOldLinesAgain()
{
    // "k" ignoring case also matches KELVIN SIGN, three bytes long: the scan starts that much earlier
    // than the offset, yet a line that ended before it is not found again.
    const QString file = path(QStringLiteral("kernel.log"));
    // 9 bytes. From 0 the text is found with offset 9; from 9 the answer is 5 and the offset is
    // unchanged.
    writeFile(file, "x kernel\n");
    const auto search = [&](qint64 offset) {
        return ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#KERNEL#-1#-1#%2").arg(file).arg(offset));
    };
    QCOMPARE(search(0), QStringLiteral("AgentReply$#4$#%1$%9$#").arg(file));
    QCOMPARE(search(9), QStringLiteral("AgentReply$#5$#%1$%9$#").arg(file));
    // KELVIN SIGN plus "ernel\n" is 9 more bytes. Only the new line is found, ending at 18.
    writeFile(file, "\xe2\x84\xaa" "ernel\n", QIODevice::Append);
    QCOMPARE(search(9), QStringLiteral("AgentReply$#4$#%1$%18$#").arg(file));
}

void StorageDaemon::kernelFilesAreNotRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    // The file holds the text, but the kernel's files are never read.
    QTest::newRow("sysfs") << "/sys/devices/system/cpu/online" << "0";
    QTest::newRow("proc, size 0") << "/proc/version" << "Linux";
    QTest::newRow("/proc/kcore, about 128 TB") << "/proc/kcore" << "ELF";
}

// They are files that exist (9 and 2 as ever) but whose text is never found: answered at once,
// with the offset as it was given.
void StorageDaemon::kernelFilesAreNotRead()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    // A path that is not a regular file on this host skips the row.
    if (!QFileInfo(file).isFile())
        QSKIP("not on this host");
    const auto reply = [&](const char* code, const char* offset) {
        return QStringLiteral("AgentReply$#") + QLatin1String(code) + QStringLiteral("$#") + file + QStringLiteral("$%") +
               QLatin1String(offset) + QStringLiteral("$#");
    };
    // A plain check gives 9 with offset 0 and a detailed check with no text gives 2. Expected text
    // gives 5 and unwanted text gives 6, both leaving the offset at 3 as sent.
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#0#0#0##0#0#0").arg(file)), reply("9", "0"));
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1##0#0#3").arg(file)), reply("2", "3"));
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#%2#0#0#3").arg(file, text)), reply("5", "3"));
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#0#%2#-1#-1#3").arg(file, text)), reply("6", "3"));
}

void StorageDaemon::bigFileIsScannedInBoundedMemory()
{
#ifdef HOSTALYX_SANITIZED
    QSKIP("resident memory of a sanitizer build holds the sanitizer's own quarantine and shadow memory");
#endif
    const QString file = path(QStringLiteral("big.log"));
    QFile big(file);
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 1024-byte blocks, 1024 to the megabyte, written 48 times: 50331648 bytes, plus a 14-byte
    // last line for 50331662.
    const QByteArray block = QByteArray(1023, 'x') + '\n';
    const QByteArray megabyte = block.repeated(1024);
    for (int i = 0; i < 48; ++i)
        QCOMPARE(big.write(megabyte), qint64(megabyte.size()));
    QCOMPARE(big.write("the end ALERT\n"), qint64(14));
    big.close();
    const qint64 size = QFileInfo(file).size();

    // VmHWM is a peak, so its rise across the ask bounds what the scan added.
    const qint64 before = peakResidentKb(agent.pid());
    QVERIFY(before > 0);
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#ALERT#0#0#0").arg(file)),
             QStringLiteral("AgentReply$#4$#%1$%%2$#").arg(file).arg(size));
    // Reading the 48 MB whole would raise the peak by far more than this.
    QVERIFY2(peakResidentKb(agent.pid()) - before < 16 * 1024,
             qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(peakResidentKb(agent.pid()))));
    // Asking again from the end finds nothing new: 5, with the same offset.
    QCOMPARE(ask(QStringLiteral("FILEEXISTS#%1#-1#-1#-1#ALERT#0#0#%2").arg(file).arg(size)),
             QStringLiteral("AgentReply$#5$#%1$%%2$#").arg(file).arg(size));
}

void StorageDaemon::folderProbes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    // FOLDEREXISTS fields: path, detailedCheck, countFiles, compareMode, threshold, recursive.
    QTest::newRow("folder exists: 11") << "FOLDEREXISTS#%D/tree#0#0#0#0#0" << "AgentReply$#11$#0$#";
    // Plain checks answer 11 or 10 with count 0, and a file is not a folder.
    QTest::newRow("folder missing: 10") << "FOLDEREXISTS#%D/none#0#0#0#0#0" << "AgentReply$#10$#0$#";
    QTest::newRow("a file is no folder") << "FOLDEREXISTS#%D/log.txt#0#0#0#0#0" << "AgentReply$#10$#0$#";
    // Detailed checks answer 1 when the folder is missing and 0 when not counting.
    QTest::newRow("detailed, folder missing: 1") << "FOLDEREXISTS#%D/none#-1#-1#3#0#0" << "AgentReply$#1$#0$#";
    QTest::newRow("detailed, not counting: 0") << "FOLDEREXISTS#%D/tree#-1#0#3#0#0" << "AgentReply$#0$#0$#";
    // The top level holds a.txt and .hidden, 2 files. That equals the threshold 2 under mode 3, so
    // the answer is 9.
    QTest::newRow("top level: hidden file counted, links and folders not")
        << "FOLDEREXISTS#%D/tree#-1#-1#3#2#0" << "AgentReply$#9$#2$#";
    // Recursion adds sub/b.txt and sub/.hsub/c.txt for 4. Following dirlink would give 5.
    QTest::newRow("recursive: hidden folder searched, folder link not followed")
        << "FOLDEREXISTS#%D/tree#-1#-1#3#4#-1" << "AgentReply$#9$#4$#";
    QTest::newRow("empty folder") << "FOLDEREXISTS#%D/tree/empty#-1#-1#3#0#-1" << "AgentReply$#9$#0$#";
    // Unparsable fields make a plain check: 11.
    QTest::newRow("unparsable fields: plain check") << "FOLDEREXISTS#%D/tree#x#x#x#x#x" << "AgentReply$#11$#0$#";
    // Unparsable compareMode, threshold and recursive act as 0. The top-level count 2 is above 0
    // under "at most", so the answer is 2.
    QTest::newRow("unparsable fields: at most 0, top level only")
        << "FOLDEREXISTS#%D/tree#-1#-1#x#x#x" << "AgentReply$#2$#2$#";

    // 100 = 10 + 20 + 30 + 40; the links add nothing.
    QTest::newRow("size of the files below, hidden ones too, links not")
        << "FOLDERSIZE#%D/tree" << "AgentReply$#0$#100$#";
    QTest::newRow("size of an empty folder") << "FOLDERSIZE#%D/tree/empty" << "AgentReply$#0$#0$#";
    // A missing folder and a plain file both give the same error.
    QTest::newRow("size of a missing folder") << "FOLDERSIZE#%D/none"
                                              << "AgentError$##-1 Error detecting directory size";
    QTest::newRow("size of a file") << "FOLDERSIZE#%D/log.txt" << "AgentError$##-1 Error detecting directory size";
}

void StorageDaemon::folderProbes()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QCOMPARE(ask(inWork(request)), inWork(reply));
}

// FIFOs count as files, as they always did; a file whose name is no valid UTF-8 counts too.
void StorageDaemon::folderProbesCountOddEntries()
{
    // odd/ holds a FIFO, a file whose name is not valid UTF-8, and sub/plain.txt.
    QDir dir(work.path());
    QVERIFY(dir.mkpath(QStringLiteral("odd/sub")));
    writeFile(path(QStringLiteral("odd/sub/plain.txt")), QByteArray(5, 'p'));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("odd/fifo"))).constData(), 0600), 0);
    // The name is built from raw bytes and ends in a byte that is not valid UTF-8. So the file is
    // made with open(2) on those bytes rather than through QFile.
    const QByteArray latin1Name = QFile::encodeName(path(QStringLiteral("odd/"))) + "caf\xe9.log";
    const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    // QTemporaryDir cannot remove it either.
    const auto removeLatin1Name = qScopeGuard([&] { ::unlink(latin1Name.constData()); });
    QCOMPARE(::write(fd, "1234567", 7), ssize_t(7));
    ::close(fd);

    // The recursive count is the FIFO, the odd-named file and plain.txt, 3 in all, and their sizes
    // add to 0 + 7 + 5 = 12.
    QCOMPARE(ask(QStringLiteral("FOLDEREXISTS#%1#-1#-1#3#3#-1").arg(path(QStringLiteral("odd")))),
             QStringLiteral("AgentReply$#9$#3$#"));
    QCOMPARE(ask(QStringLiteral("FOLDERSIZE#") + path(QStringLiteral("odd"))), QStringLiteral("AgentReply$#0$#12$#"));
}

// Three sparse files of 2^62 bytes: the sum is held at the largest signed 64-bit value.
void StorageDaemon::folderSizeHeldAtLargestValue()
{
    // The usual file systems cap a file far below 2^62 bytes; tmpfs does not.
    QTemporaryDir huge(QStringLiteral("/dev/shm/hostalyx-test-XXXXXX"));
    // Without /dev/shm the test is skipped.
    if (!huge.isValid())
        QSKIP("no /dev/shm");
    for (const char* name : {"a", "b", "c"}) {
        QFile sparse(huge.filePath(QLatin1String(name)));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // If the file system refuses the size, the test is skipped.
        if (!sparse.resize(Q_INT64_C(1) << 62))
            QSKIP("no sparse files of 2^62 bytes here");
    }
    // 3 × 2^62 exceeds 2^63 − 1, so the sum is held at 9223372036854775807.
    QCOMPARE(ask(QStringLiteral("FOLDERSIZE#") + huge.path()), QStringLiteral("AgentReply$#0$#9223372036854775807$#"));
    // A single file's size, 2^62 = 4611686018427387904, comes back exact.
    QCOMPARE(ask(QStringLiteral("GETFILESIZE#%1/a#3#4611686018427387904#0").arg(huge.path())),
             QStringLiteral("AgentReply$#9$#4611686018427387904$#"));
}

void StorageDaemon::comparisonModes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    // The folder holds 4 files (recursive count); the file 1500 bytes.
    const auto folder = [](const char* mode, const char* threshold) {
        return QStringLiteral("FOLDEREXISTS#%D/tree#-1#-1#%1#%2#-1").arg(QLatin1String(mode), QLatin1String(threshold));
    };
    const auto file = [](const char* mode, const char* threshold) {
        return QStringLiteral("GETFILESIZE#%D/size1500.bin#%1#%2#0").arg(QLatin1String(mode), QLatin1String(threshold));
    };
    // For count 4: mode 0 (at most) gives 3 at or below the threshold and 2 above it. Mode 1 (at
    // least) gives 5 or 4, mode 2 gives 7 when the values differ and 6 when not, and mode 3 gives
    // 9 or 8.
    QTest::newRow("count at most, equal: 3") << folder("0", "4") << "AgentReply$#3$#4$#";
    QTest::newRow("count at most, above: 2") << folder("0", "3") << "AgentReply$#2$#4$#";
    QTest::newRow("count at least, equal: 5") << folder("1", "4") << "AgentReply$#5$#4$#";
    QTest::newRow("count at least, below: 4") << folder("1", "5") << "AgentReply$#4$#4$#";
    QTest::newRow("count differs: 7") << folder("2", "3") << "AgentReply$#7$#4$#";
    QTest::newRow("count same, differs asked: 6") << folder("2", "4") << "AgentReply$#6$#4$#";
    QTest::newRow("count equals: 9") << folder("3", "4") << "AgentReply$#9$#4$#";
    QTest::newRow("count not equal: 8") << folder("3", "5") << "AgentReply$#8$#4$#";
    // Modes 4 and 7 behave as "at least": 4 ≥ 4 gives 5, while 4 ≥ 5 fails and gives 4.
    QTest::newRow("count, mode 4 means at least") << folder("4", "4") << "AgentReply$#5$#4$#";
    QTest::newRow("count, mode 7 means at least") << folder("7", "5") << "AgentReply$#4$#4$#";
    // The count threshold is read as unsigned, so 4294967295 is kept. -1 is not a number there and
    // becomes 0; 4 > 0 gives 2.
    QTest::newRow("count, unsigned threshold above 2^31") << folder("0", "4294967295") << "AgentReply$#3$#4$#";
    QTest::newRow("count, negative threshold is no number: 0") << folder("0", "-1") << "AgentReply$#2$#4$#";

    // The file's 1500 bytes go through the same modes, and mode 9 also means "at least".
    QTest::newRow("size at most, equal: 3") << file("0", "1500") << "AgentReply$#3$#1500$#";
    QTest::newRow("size at most, above: 2") << file("0", "1499") << "AgentReply$#2$#1500$#";
    QTest::newRow("size at least, equal: 5") << file("1", "1500") << "AgentReply$#5$#1500$#";
    QTest::newRow("size at least, below: 4") << file("1", "1501") << "AgentReply$#4$#1500$#";
    QTest::newRow("size differs: 7") << file("2", "1") << "AgentReply$#7$#1500$#";
    QTest::newRow("size same, differs asked: 6") << file("2", "1500") << "AgentReply$#6$#1500$#";
    QTest::newRow("size equals: 9") << file("3", "1500") << "AgentReply$#9$#1500$#";
    QTest::newRow("size not equal: 8") << file("3", "0") << "AgentReply$#8$#1500$#";
    QTest::newRow("size, mode 9 means at least") << file("9", "1500") << "AgentReply$#5$#1500$#";
    // The size threshold is signed: -1 stays -1, and 1500 lies above it, so the answer is 2.
    QTest::newRow("size, negative threshold compared signed") << file("0", "-1") << "AgentReply$#2$#1500$#";
}

void StorageDaemon::comparisonModes()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    // Only the request holds %D.
    QCOMPARE(ask(inWork(request)), reply);
}

void StorageDaemon::fileSize_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    // GETFILESIZE fields: path, compareMode, threshold, sizeUnit.
    QTest::newRow("missing file: 1 and -1") << "GETFILESIZE#%D/none#0#0#0" << "AgentReply$#1$#-1$#";
    QTest::newRow("a folder: 1 and -1") << "GETFILESIZE#%D/tree#0#0#0" << "AgentReply$#1$#-1$#";
    // Units are 0 for bytes, 1 for KiB, 2 for MiB and 3 for GiB, and each division drops the
    // remainder, so 1023 bytes make 0 KiB.
    QTest::newRow("1023 bytes are 0 KiB") << "GETFILESIZE#%D/size1023.bin#3#0#1" << "AgentReply$#9$#0$#";
    // 3221225477 bytes are 3145728 KiB with the remainder dropped, 3072 MiB and 3 GiB.
    QTest::newRow("bytes beyond 32 bits") << "GETFILESIZE#%D/sparse.bin#3#3221225477#0" << "AgentReply$#9$#3221225477$#";
    QTest::newRow("KiB") << "GETFILESIZE#%D/sparse.bin#3#3145728#1" << "AgentReply$#9$#3145728$#";
    QTest::newRow("MiB") << "GETFILESIZE#%D/sparse.bin#3#3072#2" << "AgentReply$#9$#3072$#";
    QTest::newRow("GiB") << "GETFILESIZE#%D/sparse.bin#3#3#3" << "AgentReply$#9$#3$#";
    // Unit 9 falls back to bytes.
    QTest::newRow("unknown unit leaves bytes") << "GETFILESIZE#%D/size1500.bin#3#1500#9" << "AgentReply$#9$#1500$#";
    // Unparsable fields act as 0: "at most 0" in bytes, which 1500 exceeds, so the answer is 2.
    QTest::newRow("unparsable fields: at most 0, bytes") << "GETFILESIZE#%D/size1500.bin#x#x#x" << "AgentReply$#2$#1500$#";
}

void StorageDaemon::fileSize()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QCOMPARE(ask(inWork(request)), reply);
}

void StorageDaemon::fileAge()
{
    // A missing file answers 0, with all three times 0.
    QCOMPARE(ask(QStringLiteral("GETFILEAGE#") + path(QStringLiteral("none"))),
             QStringLiteral("AgentReply$#0$#0$%0$%0$#"));

    const QString file = path(QStringLiteral("aged.txt"));
    writeFile(file, "old\n");
    QFile aged(file);
    // The times are set on the open file: access at 1000000000 and modification at 1200000000
    // seconds since the epoch.
    QVERIFY(aged.open(QIODevice::ReadWrite));
    QVERIFY(aged.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileAccessTime));
    QVERIFY(aged.setFileTime(QDateTime::fromSecsSinceEpoch(1200000000), QFileDevice::FileModificationTime));
    aged.close();
    // Whether a birth time is kept depends on the file system under the test directory.
    const QDateTime born = QFileInfo(file).birthTime();
    const qint64 creation = born.isValid() ? born.toSecsSinceEpoch() : 0;
    // The reply gives -1, then the creation, access and modification times in seconds.
    QCOMPARE(ask(QStringLiteral("GETFILEAGE#") + file),
             QStringLiteral("AgentReply$#-1$#%1$%1000000000$%1200000000$#").arg(creation));

    // The proc file system keeps no birth time.
    static const QRegularExpression noBirth(QStringLiteral("^AgentReply\\$#-1\\$#0\\$%[1-9]\\d*\\$%[1-9]\\d*\\$#$"));
    // For /proc/version the creation time is 0, while access and modification are nonzero.
    const QString proc = ask(QStringLiteral("GETFILEAGE#/proc/version"));
    QVERIFY2(noBirth.match(proc).hasMatch(), qPrintable(proc));
}

void StorageDaemon::tooFewFieldsGetNoReply_data()
{
    QTest::addColumn<QString>("request");
    // Each request is one field short of the full form used in the earlier tests.
    QTest::newRow("FILEEXISTS with 8 fields") << "FILEEXISTS#%D/log.txt#-1#-1#-1#ALERT#-1#-1";
    QTest::newRow("FOLDEREXISTS with 6 fields") << "FOLDEREXISTS#%D/tree#-1#-1#3#4";
    QTest::newRow("GETFILESIZE with 4 fields") << "GETFILESIZE#%D/log.txt#0#0";
    QTest::newRow("FOLDERSIZE alone") << "FOLDERSIZE";
}

void StorageDaemon::tooFewFieldsGetNoReply()
{
    QFETCH(QString, request);
    // Uses one connection rather than ask, which would send the request again; silence for 600 ms
    // counts as no reply.
    AgentClient client(agent.port());
    QVERIFY(client.isConnected());
    client.send(inWork(request).toUtf8());
    QVERIFY(client.staysSilent(600));
}

void StorageDaemon::debugLogShowsReceivedValues_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("lines");

    // The offset 29 is log.txt's size after a scan to its end.
    QTest::newRow("FILEEXISTS") << "FILEEXISTS#%D/log.txt#-1#-1#-1#ALERT#0#0#0"
                                << QStringList{"filename: %D/log.txt", "offset: 29", "code: 4", "errorMessage: "};
    QTest::newRow("FOLDEREXISTS") << "FOLDEREXISTS#%D/tree#-1#-1#3#4#-1"
                                  << QStringList{"count: 4", "code: 9", "errorMessage: "};
    // A failed FOLDERSIZE logs size 0 and code -1 along with the error text.
    QTest::newRow("FOLDERSIZE") << "FOLDERSIZE#%D/none"
                                << QStringList{"size: 0", "code: -1",
                                               "errorMessage: #-1 Error detecting directory size"};
    QTest::newRow("GETFILEAGE") << "GETFILEAGE#%D/none"
                                << QStringList{"creationDate: 0", "accessDate: 0", "writeDate: 0", "result: 0",
                                               "code: 0", "errorMessage: "};
    QTest::newRow("GETFILESIZE") << "GETFILESIZE#%D/none#0#0#0"
                                 << QStringList{"fileSize: -1", "code: 1", "errorMessage: "};
    // "/" is refused, so both sizes are logged as -1.
    QTest::newRow("GETDSPACE") << "GETDSPACE#/"
                               << QStringList{"freeSize: -1", "totalSize: -1", "code: -1",
                                              "errorMessage: #-1 No access to the device or the device is missing \"/\""};
}

void StorageDaemon::debugLogShowsReceivedValues()
{
    QFETCH(QString, request);
    QFETCH(QStringList, lines);
    // Lines logged before the ask are skipped, so only what this request wrote is searched.
    const int seen = agent.logLines().size();
    // The ask must get a reply before the log is read.
    QVERIFY(!ask(inWork(request)).isNull());
    const QStringList added = agent.logLines().mid(seen);
    for (const QString& line : lines) {
        // Each log line must end with "): " followed by the expected text, whatever comes before
        // it.
        const QString expected = QStringLiteral("): ") + inWork(line);
        QVERIFY2(std::any_of(added.cbegin(), added.cend(), [&](const QString& l) { return l.endsWith(expected); }),
                 qPrintable(expected));
    }
}

QTEST_GUILESS_MAIN(StorageDaemon)
#include "tst_storage_daemon.moc"
