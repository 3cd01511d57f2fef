// The shared tool runner against a fake tool: every way a tool can end.
#include "workers/toolrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Stands for a worker: the runner hands it the exit code of a normal end.
class RecordingWorker : public QObject
{
    Q_OBJECT
public:
    // Stays 0 until the runner calls finishedProcess, so it is checked only in rows where the tool
    // ended normally.
    int code = 0;
public slots:
    // The exit status argument is ignored; only the code is recorded.
    void finishedProcess(int exitCode, QProcess::ExitStatus) { code = exitCode; }
};

// True once the process has been reaped, so that its /proc entry no longer opens, or once it is a
// zombie, which its stat line shows as the state letter Z after the parenthesised command name.
static bool processGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

class TestToolRunner : public QObject
{
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void timeOutEndsTheWholePipeline();
    void commandStringHonoursQuotes();
    void exitCodeText();
    void failureKinds_data();
    void failureKinds();
    // Last: once the tools have been ended for shutdown, the runner stays in that state.
    void toolStartedAfterShutdownIsEnded();

private:
    // The path of the fake tool, given to the build as FAKETOOL_BINARY.
    const QString fake = QStringLiteral(FAKETOOL_BINARY);
};

// One row per way a run can end. The fake tool's arguments carry backslash escapes: the expected
// text shows a backslash and n arriving as a newline, and a backslash and 0 as a NUL at which the
// text stops, so "before" plus escaped 0 plus "after" gives "before". A row with ended false
// expects an empty text whatever the tool printed, as the signal row's "partial" shows.
void TestToolRunner::outcomes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("failureText");
    QTest::addColumn<int>("workerCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("errorOutput");

    QTest::newRow("normal end") << fake << QStringList{"--out", "Mem: 1 2\\n", "--err", "warn"} << true << ""
                                << 0 << "Mem: 1 2\n" << QByteArray("warn");
    QTest::newRow("non-zero exit keeps the output")
        << fake << QStringList{"--out", "table", "--exit", "3"} << true << "" << 3 << "table" << QByteArray();
    QTest::newRow("output cut at NUL") << fake << QStringList{"--out", "before\\0after"} << true << "" << 0
                                       << "before" << QByteArray();
    // A path that does not exist and a folder (/tmp) both fail to start with the same text.
    QTest::newRow("missing tool") << "/nonexistent/tool" << QStringList() << false << "Failed to start process" << 0
                                  << "" << QByteArray();
    QTest::newRow("killed by a signal") << fake << QStringList{"--out", "partial", "--signal", "9"} << false
                                        << "Process ended unexpectedly" << 0 << "" << QByteArray();
    QTest::newRow("shell exit status") << "/bin/sh" << QStringList{"-c", "echo x; exit 2"} << true << "" << 2
                                       << "x\n" << QByteArray();
    // cat reads the tool's standard input, and the run ends only because that input reads as empty
    // at once.
    QTest::newRow("standard input reads empty, never waits") << "/bin/sh" << QStringList{"-c", "cat; echo done"}
                                                             << true << "" << 0 << "done\n" << QByteArray();
    QTest::newRow("found on PATH") << "sh" << QStringList{"-c", "echo found"} << true << "" << 0 << "found\n"
                                   << QByteArray();
    QTest::newRow("a folder does not start") << "/tmp" << QStringList() << false << "Failed to start process" << 0
                                             << "" << QByteArray();
}

void TestToolRunner::outcomes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, ended);
    QFETCH(QString, failureText);
    QFETCH(int, workerCode);
    QFETCH(QString, text);
    QFETCH(QByteArray, errorOutput);

    RecordingWorker worker;
    // The worker's code is compared right after runTool returns, so the call must have finished
    // the whole run by then.
    const ToolRun run = runTool(&worker, ToolCommand::tool(program, arguments), LOG_PLACE("TEST", "tests"));
    QCOMPARE(run.ended, ended);
    QCOMPARE(run.failureText, failureText);
    if (ended)
        QCOMPARE(worker.code, workerCode);
    QCOMPARE(run.text(), text);
    QCOMPARE(run.errorOutput, errorOutput);
    QVERIFY(worker.children().isEmpty());  // the process object is gone
}

void TestToolRunner::timeOutEndsTheWholePipeline()
{
    // The temporary folder and the PID file in it are removed when the test returns.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("sleeper.pid"));
    // The sleeper is a grandchild: the shell starts it in the background and waits.
    const QString pipeline = QStringLiteral("%1 --sleep 20000 & echo $! > %2; wait").arg(fake, pidFile);

    RecordingWorker worker;
    // A 300 ms limit against a 20 s sleep, so the limit runs out first.
    const ToolRun run = runTool(&worker, ToolCommand::shell(pipeline).finishWithin(300), LOG_PLACE("TEST", "tests"));
    QVERIFY(!run.ended);
    QCOMPARE(run.failureText, QStringLiteral("Process completed with error or timed out"));

    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // toInt gives 0 for a missing or garbled number, which the next check rejects.
    const pid_t sleeper = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(sleeper > 0);
    // Killed with its group (a zombie until its new parent reaps it).
    QTRY_VERIFY_WITH_TIMEOUT(processGone(sleeper), 5000);
}

void TestToolRunner::commandStringHonoursQuotes()
{
    RecordingWorker worker;
    // The quotes must keep a b as one argument; split at every space, the tool would get the quote
    // marks as part of two separate words.
    const ToolRun run = runTool(&worker, ToolCommand::commandString(fake + QStringLiteral(" --out \"a b\"")),
                                LOG_PLACE("TEST", "tests"));
    QVERIFY(run.ended);
    QCOMPARE(run.text(), QStringLiteral("a b"));
}

void TestToolRunner::exitCodeText()
{
    // The code goes into the text as it is, sign included.
    QCOMPARE(exitCodeError(2), QStringLiteral("Process completed with error: 2"));
    QCOMPARE(exitCodeError(-2), QStringLiteral("Process completed with error: -2"));
}

void TestToolRunner::failureKinds_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("failure");

    // Only how the run ended counts here: a non-zero exit is still NoFailure. The failure kinds
    // are compared as ints.
    QTest::newRow("normal end, even with a non-zero exit") << fake << QStringList{"--exit", "3"}
                                                           << int(ToolRun::NoFailure);
    QTest::newRow("missing tool") << "/nonexistent/tool" << QStringList() << int(ToolRun::NotStarted);
    QTest::newRow("past the time-out") << fake << QStringList{"--sleep", "20000"} << int(ToolRun::TimedOut);
    QTest::newRow("killed by a signal") << fake << QStringList{"--signal", "9"} << int(ToolRun::Crashed);
}

void TestToolRunner::failureKinds()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, failure);
    RecordingWorker worker;
    // Every row gets the 300 ms limit, so the sleeping tool reaches TimedOut instead of sleeping
    // its full 20 s.
    const ToolRun run =
        runTool(&worker, ToolCommand::tool(program, arguments).finishWithin(300), LOG_PLACE("TEST", "tests"));
    QCOMPARE(int(run.failure), failure);
}

void TestToolRunner::toolStartedAfterShutdownIsEnded()
{
    // A worker that starts its tool just after shutdown ended the running ones must not keep the
    // agent waiting for the tool's whole time-out.
    endAllTools();
    RecordingWorker worker;
    QElapsedTimer clock;
    clock.start();
    // The tool would sleep 20 s; after endAllTools the runner must end it at once, as a failure
    // and not as a normal end.
    const ToolRun run = runTool(&worker, ToolCommand::tool(fake, {QStringLiteral("--sleep"), QStringLiteral("20000")}),
                                LOG_PLACE("TEST", "tests"));
    QVERIFY(!run.ended);
    QCOMPARE(run.failureText, QStringLiteral("Process ended unexpectedly"));
    // 10 s is half the sleep, so a runner that let the tool sleep its full 20 s fails here.
    QVERIFY(clock.elapsed() < 10000);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
