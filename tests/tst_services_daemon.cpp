// The service, printer, user and software commands through the real daemon: the host's own getent,
// service, systemctl, lpstat, lpoptions, rpm and /bin/sh where they exist, and fake tools first on the
// daemon's PATH that record the arguments they get.
//
// No real service is ever started, stopped or restarted, nor its state asked: every GETSVCSTATE and
// SVCOPER runs with fake systemctl and service (and fake ps where the host must look like one kind
// or the other) first on the daemon's PATH.
#include "agentharness.h"
#include "workers/getprnstate.h"
#include "workers/getsvclist.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Resolves a fixture under data/ with QFINDTESTDATA, which searches beside the test's source and
// binary; a name it cannot find comes back as an empty string.
QString testData(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + name);
}

// Single-quotes text for /bin/sh. Each embedded quote becomes '\'' (close the quoted run, add an
// escaped quote, reopen), so it's turns into 'it'\''s'. The copy is needed because replace works
// in place and text is const.
QString quoted(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Both the writer (recording) and the reader (calls) take this path, so the fake tool and the
// checks always meet at <root>/<tool>.calls.
QString callsPath(const Agent& agent, const QString& tool)
{
    return agent.root() + QStringLiteral("/") + tool + QStringLiteral(".calls");
}

// A fake tool that appends its arguments to <root>/<tool>.calls (each followed by a NUL, the call
// by a \001 byte), then runs `then`: shell lines that print, exit, or hand over to the real tool.
// It uses shell builtins only, so it works on a PATH that holds nothing else.
QString recording(const Agent& agent, const QString& tool, const QString& then)
{
    // The agent root is quoted because the path may hold blanks or other characters the shell
    // would split on.
    const QString calls = quoted(callsPath(agent, tool));
    // The $# guard matters: with no arguments, printf '%s\0' would still write one empty word plus
    // a NUL, and a bare call would read back as one empty argument. The \001 is written on every
    // call, so a call with no arguments still counts. The two-argument arg fills %1 and %2 in one
    // pass, so percent signs inside then are not substituted again.
    return QStringLiteral("#!/bin/sh\n[ $# -gt 0 ] && printf '%s\\0' \"$@\" >> %1\nprintf '\\001' >> %1\n%2\n")
        .arg(calls, then);
}

// With the default, the fake only records its call and succeeds with no output.
void addRecorder(Agent& agent, const QString& tool, const QString& then = QStringLiteral("exit 0"))
{
    agent.addFakeTool(tool, recording(agent, tool, then));
}

// Shell lines that print a recorded output and exit with the status; builtins only.
QString printing(const QString& fixture, int status = 0)
{
    // The `|| [ -n "$line" ]` keeps a final line that has no line feed, which read would otherwise
    // drop along with its non-zero status. Only read, printf and exit are used, so this works on
    // an isolated PATH. Example: printing("x.txt", 3) echoes the file line by line, then exits 3.
    return QStringLiteral("while IFS= read -r line || [ -n \"$line\" ]; do printf '%s\\n' \"$line\"; done < %1\nexit %2")
        .arg(quoted(testData(fixture)))
        .arg(status);
}

QString realTool(const QString& name)
{
    // Searches the test process's own PATH, not the daemon's; an empty string means the host lacks
    // the tool.
    return QStandardPaths::findExecutable(name);
}

// Every call of the fake tool, each as its argument list.
QList<QStringList> calls(const Agent& agent, const QString& tool)
{
    // A tool that never ran left no file, so open fails and the result is an empty list, the same
    // as "never called".
    QFile file(callsPath(agent, tool));
    QList<QStringList> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Each call ends with \001, so the split leaves one empty piece after the last terminator,
    // which is removed. Example: the calls `a b` and a bare call give "a\0b\0\001\001", then
    // ["a\0b\0", ""], which read back as [["a","b"], []].
    QList<QByteArray> records = file.readAll().split('\001');
    records.removeLast();
    for (const QByteArray& record : qAsConst(records)) {
        // Every word ends in a NUL, so the last piece is always empty and is removed. A bare
        // call's record is empty: it splits to [""] and becomes an empty list.
        QList<QByteArray> words = record.split('\0');
        words.removeLast();
        QStringList arguments;
        for (const QByteArray& word : qAsConst(words))
            arguments.append(QString::fromUtf8(word));
        result.append(arguments);
    }
    return result;
}

// The daemon's PATH holds the fake tools and nothing else (the namespace set-up's mount included),
// so a tool that is not faked is missing, as on a host without it. /bin/sh stays reachable: the
// agent runs it by its full path.
void isolatePath(Agent& agent)
{
    // Replaces the daemon's whole PATH with the fake-tool directory, so any tool not added with
    // addRecorder is not found.
    agent.setEnv(QStringLiteral("PATH"), agent.root() + QStringLiteral("/bin"));
    // The host's mount is linked in by its resolved path; it is the one real tool left on the
    // isolated PATH.
    QFile::link(realTool(QStringLiteral("mount")), agent.root() + QStringLiteral("/bin/mount"));
}

QString listReply(const QStringList& items)
{
    // Builds the reply the agent sends for a list. Example: ["a","b"] gives AgentReply$#0$#a$%b$#.
    // An empty list gives AgentReply$#0$#$#, which a list holding one empty string would also
    // give.
    return QStringLiteral("AgentReply$#0$#") + items.join(QStringLiteral("$%")) + QStringLiteral("$#");
}

// Result of a command run by the test itself, used to compute what the daemon should answer on
// this host.
struct Run
{
    // Stays -1 unless the process started, finished within the wait and exited normally, so a
    // crash or timeout can never pass for status 0.
    int status = -1;
    QByteArray output;
    bool started = false;
};

// Waits up to 10 s for the start and 60 s for the finish. Only standard output is kept, as the
// daemon keeps it; a crash or timeout leaves status -1 and an empty output.
Run runHere(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run run;
    run.started = process.waitForStarted(10000);
    if (run.started && process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
        run.output = process.readAllStandardOutput();
    }
    return run;
}

// Names the host's init process from /proc/1/comm. If the file cannot be read, the name is empty
// and the host counts as one without systemd.
QString processOneName()
{
    QFile comm(QStringLiteral("/proc/1/comm"));
    comm.open(QIODevice::ReadOnly);
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// The full reply the daemon gives when the command it needs cannot be launched, for example when
// the tool is absent from its PATH.
const QString FailedToStart = QStringLiteral("AgentError$#Failed to start process");

} // namespace

// QtTest runs each slot on its own, and a slot ending in _data fills the rows its partner reads
// with QFETCH. Every test starts its own Agent with a fresh root, so fake tools and .calls files
// never carry over between rows.
class TestServicesDaemon : public QObject
{
    Q_OBJECT
private slots:
    void svclistOnThisHost();
    void svclistFakeTools_data();
    void svclistFakeTools();
    void svclistCommandLines();
    void serviceStateAndControl_data();
    void serviceStateAndControl();
    void serviceStateWithTheRealPs();
    void serviceToolsMissing_data();
    void serviceToolsMissing();
    void svcoperWithTwoFieldsIsDropped();
    void printersOnThisHost();
    void prrnlistFakeTools_data();
    void prrnlistFakeTools();
    void prnstateFakeLpoptions_data();
    void prnstateFakeLpoptions();
    void usersOnThisHost();
    void userlistFakeGetent_data();
    void userlistFakeGetent();
    void softwareOnThisHost();
    void softlistFakeRpm_data();
    void softlistFakeRpm();
    void softlistWithoutRpm();
    void debugLogShowsReceivedValues_data();
    void debugLogShowsReceivedValues();
};

// ---------------------------------------------------------------------------------------------
// GETSVCLIST

void TestServicesDaemon::svclistOnThisHost()
{
    // Both listings are read-only: service --status-all asks each init script for its status.
    Agent agent;
    // The default ini; no fake tools are added, so the daemon uses the host's real service and
    // systemctl.
    agent.writeIni();
    QVERIFY(agent.start());
    // The long timeout covers service --status-all, which can take a while on a host with many
    // init scripts.
    const QString reply = agent.request("GETSVCLIST#", 60000);

    // The same SysV-style listing, run here. If it fails or is absent (status not 0), no names are
    // expected from it.
    const Run sysv = runHere(QStringLiteral("service"), {QStringLiteral("--status-all")});
    const QStringList sysvNames = sysv.status == 0 ? parseSysVServiceList(QString::fromUtf8(sysv.output))
                                                   : QStringList();
    // Only the init process's name decides which expectation applies; a host where it is not
    // exactly "systemd" gets the exact-reply check.
    if (processOneName() != QLatin1String("systemd")) {
        // Without systemd running, systemctl lists nothing: the SysV-style services are the answer.
        const QString expected = sysvNames.isEmpty() ? QStringLiteral("AgentError$#Process completed with error: 1")
                                                     : listReply(mergedServiceNames(sysvNames));
        QCOMPARE(reply, expected);
        return;
    }
    // On a systemd host the unit list cannot be predicted, so only the reply's framing and its
    // SysV-style names are checked.
    QVERIFY2(reply.startsWith(QLatin1String("AgentReply$#0$#")) && reply.endsWith(QLatin1String("$#")),
             qPrintable(reply));
    // 15 is the length of "AgentReply$#0$#" and 17 adds the closing "$#". Example: a reply of
    // length 21 "AgentReply$#0$#a$%b$#" gives mid(15, 4) = "a$%b", then ["a","b"].
    const QStringList names = reply.mid(15, reply.size() - 17).split(QStringLiteral("$%"));
    // Merging the reply's own names must change nothing, so the reply is already in merged form
    // (sorted, each name once, as the fake-tool rows show).
    QCOMPARE(names, mergedServiceNames(names));
    // Every name the SysV-style tool lists here must also be in the daemon's answer.
    for (const QString& name : sysvNames)
        QVERIFY2(names.contains(name), qPrintable(name));
}

void TestServicesDaemon::svclistFakeTools_data()
{
    QTest::addColumn<QString>("service");    // shell lines of the fake service
    QTest::addColumn<QString>("systemctl");  // shell lines of the fake systemctl
    QTest::addColumn<QString>("reply");

    // Recorded outputs: a SysV-style status listing with + and - markers, and a systemctl unit
    // listing with markers and padding.
    const QString debian = printing(QStringLiteral("getsvclist/debian-status-all-plus-minus.txt"));
    const QString units = printing(QStringLiteral("getsvclist/hand-made-list-units-all-markers-padding.txt"));
    const QString nothing = QStringLiteral("exit 0");

    // grep drops the not-found rows; the failed unit keeps its name; cron and ssh come from both.
    const QStringList merged{"NetworkManager", "apache-htcacheclean", "apache2", "apparmor",
                             "console-setup.sh", "cron", "dbus", "exim4", "fail2ban", "hwclock.sh",
                             "keyboard-setup.sh", "kmod", "mesh-pilot-docs-autosync", "networking", "procps",
                             "psad", "rsync", "rsyslog", "ssh", "sudo", "systemd-journald", "udev", "ufw"};
    QTest::newRow("both managers, merged, sorted, each name once") << debian << units << listReply(merged);
    QTest::newRow("asterisk markers")
        << nothing << printing(QStringLiteral("getsvclist/hand-made-list-units-all-ascii-markers.txt"))
        << listReply({"NetworkManager", "cron", "mesh-pilot-docs-autosync", "ssh", "systemd-journald"});
    // The init script's complaint goes to standard error, which the agent does not read.
    QTest::newRow("older SysV-style sentences, a complaint on standard error")
        << QStringLiteral("grep -v '^rndc' %1\ngrep '^rndc' %1 >&2\nexit 0")
               .arg(quoted(testData(QStringLiteral("getsvclist/rhel6-status-all-grep-running.txt"))))
        << printing(QStringLiteral("getsvclist/failed-unit-line-bullet-no-legend.txt"))
        << listReply({"crond", "httpd", "mesh-pilot-docs-autosync", "mysqld", "openssh-daemon", "rsyslogd",
                      "saslauthd", "sendmail", "sm-client", "xinetd"});
    // systemctl failing with status 1 and only an error message gives grep no unit lines, so only
    // the SysV-style names remain; that failure does not turn the reply into an error.
    QTest::newRow("host without systemd: grep finds no unit, the SysV-style list stands")
        << debian << QStringLiteral("echo 'System has not been booted with systemd as init system (PID 1).' >&2\nexit 1")
        << listReply({"apache-htcacheclean", "apache2", "apparmor", "console-setup.sh", "cron", "dbus", "exim4",
                      "fail2ban", "hwclock.sh", "keyboard-setup.sh", "kmod", "networking", "procps", "psad", "rsync",
                      "rsyslog", "ssh", "sudo", "udev", "ufw"});
    // The single unit line holds not-found, so grep drops it, and only cron from the SysV-style
    // list is left.
    QTest::newRow("only not-found units and a SysV-style list")
        << QStringLiteral("echo ' [ + ]  cron'") << QStringLiteral("echo '● x.service not-found inactive dead x'")
        << listReply({"cron"});
    // A non-zero exit from service discards its cron line even though it printed one, so only the
    // systemd unit is listed.
    QTest::newRow("SysV-style tool failing, systemd list stands")
        << QStringLiteral("echo ' [ + ]  cron'\nexit 3")
        << QStringLiteral("echo '  ssh.service loaded active running OpenSSH'") << listReply({"ssh"});
    // With no output from either tool, grep matches nothing and exits 1, which becomes the error
    // reply.
    QTest::newRow("nothing from either: grep's status 1")
        << nothing << nothing << QStringLiteral("AgentError$#Process completed with error: 1");
    // ' [ + ]' with no name yields an empty name, which sorts before cron, so the list starts with
    // a bare separator: $%cron.
    QTest::newRow("an empty SysV-style name sorts first") << QStringLiteral("printf ' [ + ]\\n [ + ]  cron\\n'")
                                                          << nothing << QStringLiteral("AgentReply$#0$#$%cron$#");
}

// The fakes come first on the daemon's PATH but the host's other tools remain reachable, so the
// real grep still filters the systemctl output.
void TestServicesDaemon::svclistFakeTools()
{
    QFETCH(QString, service);
    QFETCH(QString, systemctl);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("service"), service);
    addRecorder(agent, QStringLiteral("systemctl"), systemctl);
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETSVCLIST#"), reply);
}

void TestServicesDaemon::svclistCommandLines()
{
    // The one-string command reaches the real /bin/sh, which runs the fake systemctl and grep: the
    // quotes around not-found were only grouping, and grep gets the word alone.
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("service"), QStringLiteral("echo ' [ + ]  cron'"));
    addRecorder(agent, QStringLiteral("systemctl"), QStringLiteral("echo '  ssh.service loaded active running S'"));
    // The recording grep execs the real one with unchanged arguments, so the filtering still
    // happens while the call is recorded.
    addRecorder(agent, QStringLiteral("grep"), QStringLiteral("exec %1 \"$@\"").arg(quoted(realTool("grep"))));
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETSVCLIST#"), QStringLiteral("AgentReply$#0$#cron$%ssh$#"));
    // Each tool is run exactly once, with exactly these arguments; a second call would make the
    // list longer and fail.
    QCOMPARE(calls(agent, QStringLiteral("service")), (QList<QStringList>{{"--status-all"}}));
    QCOMPARE(calls(agent, QStringLiteral("systemctl")),
             (QList<QStringList>{{"list-units", "--type=service", "--all", "--no-legend"}}));
    QCOMPARE(calls(agent, QStringLiteral("grep")), (QList<QStringList>{{"-v", "not-found"}}));
}

// ---------------------------------------------------------------------------------------------
// GETSVCSTATE and SVCOPER, with fake ps, systemctl and service only

void TestServicesDaemon::serviceStateAndControl_data()
{
    QTest::addColumn<QString>("ps");          // shell lines of the fake ps
    QTest::addColumn<int>("toolStatus");      // exit status of the fake systemctl and service
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("tool");        // the tool that must have run, or empty for none
    QTest::addColumn<QStringList>("arguments");

    // The fake ps prints only the init process's name; "systemd" should select systemctl and
    // "init" the service tool.
    const QString systemd = QStringLiteral("echo systemd");
    const QString init = QStringLiteral("echo init");
    const QStringList none;

    // For is-active, status 0 maps to state 4, which stands for running in these rows.
    QTest::newRow("systemd host, running") << systemd << 0 << QByteArray("GETSVCSTATE#sshd")
                                           << QStringLiteral("AgentReply$#0$#4$#") << QStringLiteral("systemctl")
                                           << QStringList{"is-active", "sshd"};
    // Statuses 3 and 4 from systemctl both map to state 1, the not-running answer; this row and
    // the next pin each one.
    QTest::newRow("systemd host, status 3: not running")
        << systemd << 3 << QByteArray("GETSVCSTATE#sshd") << QStringLiteral("AgentReply$#0$#1$#")
        << QStringLiteral("systemctl") << QStringList{"is-active", "sshd"};
    QTest::newRow("systemd host, status 4: not running")
        << systemd << 4 << QByteArray("GETSVCSTATE#nosuch") << QStringLiteral("AgentReply$#0$#1$#")
        << QStringLiteral("systemctl") << QStringList{"is-active", "nosuch"};
    // On the service path the tool's status is passed on as the state unchanged: 5 stays 5, and
    // the running row below shows 0 becoming 4.
    QTest::newRow("SysV-style host, status 5 passed on")
        << init << 5 << QByteArray("GETSVCSTATE#sshd") << QStringLiteral("AgentReply$#0$#5$#")
        << QStringLiteral("service") << QStringList{"sshd", "status"};
    QTest::newRow("SysV-style host, running") << init << 0 << QByteArray("GETSVCSTATE#cron")
                                              << QStringLiteral("AgentReply$#0$#4$#") << QStringLiteral("service")
                                              << QStringList{"cron", "status"};
    // A ps that exits 1, or exits 0 with no output, does not say "systemd", so these rows expect
    // the service tool.
    QTest::newRow("ps exiting 1 selects the service tool")
        << QStringLiteral("exit 1") << 3 << QByteArray("GETSVCSTATE#sshd") << QStringLiteral("AgentReply$#0$#1$#")
        << QStringLiteral("service") << QStringList{"sshd", "status"};
    QTest::newRow("ps printing nothing selects the service tool")
        << QStringLiteral("exit 0") << 0 << QByteArray("GETSVCSTATE#sshd") << QStringLiteral("AgentReply$#0$#4$#")
        << QStringLiteral("service") << QStringList{"sshd", "status"};
    // A ps status of 2, or a killed ps, stops the request before any manager tool runs, and the
    // reply is the start-failure error.
    QTest::newRow("ps exiting 2: no tool runs") << QStringLiteral("exit 2") << 0 << QByteArray("GETSVCSTATE#sshd")
                                                << FailedToStart << QString() << none;
    QTest::newRow("ps killed: no tool runs")
        << QStringLiteral("kill -9 $$") << 0 << QByteArray("GETSVCSTATE#sshd") << FailedToStart << QString() << none;

    // Operation 1 maps to stop; the success reply carries no state field.
    QTest::newRow("systemd host, 1: stop") << systemd << 0 << QByteArray("SVCOPER#sshd#1")
                                           << QStringLiteral("AgentReply$#0$#") << QStringLiteral("systemctl")
                                           << QStringList{"stop", "sshd"};
    // When the operation fails, the tool's status takes the place of the 0 and the trailing field
    // is absent: AgentReply$#5$#.
    QTest::newRow("systemd host, 2: restart failing with 5, a reply without the status field")
        << systemd << 5 << QByteArray("SVCOPER#sshd#2") << QStringLiteral("AgentReply$#5$#")
        << QStringLiteral("systemctl") << QStringList{"restart", "sshd"};
    QTest::newRow("SysV-style host, 2: restart") << init << 0 << QByteArray("SVCOPER#sshd#2")
                                                 << QStringLiteral("AgentReply$#0$#") << QStringLiteral("service")
                                                 << QStringList{"sshd", "restart"};
    QTest::newRow("SysV-style host, 1: stop of an unknown service")
        << init << 1 << QByteArray("SVCOPER#nosuch#1") << QStringLiteral("AgentReply$#1$#")
        << QStringLiteral("service") << QStringList{"nosuch", "stop"};
    // Operation codes other than 1 and 2, including 0, 7 and a non-number, all map to start, as
    // these rows show.
    QTest::newRow("7 starts") << systemd << 0 << QByteArray("SVCOPER#cron#7") << QStringLiteral("AgentReply$#0$#")
                              << QStringLiteral("systemctl") << QStringList{"start", "cron"};
    QTest::newRow("an operation that is no number starts")
        << init << 0 << QByteArray("SVCOPER#cron#stop") << QStringLiteral("AgentReply$#0$#")
        << QStringLiteral("service") << QStringList{"cron", "start"};
    // A fourth field is ignored; only the service name and the operation are used.
    QTest::newRow("0 starts, extra fields ignored")
        << init << 0 << QByteArray("SVCOPER#cron#0#1") << QStringLiteral("AgentReply$#0$#")
        << QStringLiteral("service") << QStringList{"cron", "start"};
    QTest::newRow("operation with ps exiting 2: nothing runs")
        << QStringLiteral("exit 2") << 0 << QByteArray("SVCOPER#sshd#1") << FailedToStart << QString() << none;
}

void TestServicesDaemon::serviceStateAndControl()
{
    QFETCH(QString, ps);
    QFETCH(int, toolStatus);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    Agent agent;
    agent.writeIni();
    // The ps fake runs the row's lines; systemctl and service exit with the same status, so the
    // row's tool column alone decides which one must have been called.
    addRecorder(agent, QStringLiteral("ps"), ps);
    addRecorder(agent, QStringLiteral("systemctl"), QStringLiteral("exit %1").arg(toolStatus));
    addRecorder(agent, QStringLiteral("service"), QStringLiteral("exit %1").arg(toolStatus));
    QVERIFY(agent.start());
    QCOMPARE(agent.request(request), reply);

    // ps is asked for the comm of process 1 without a header on every row, including those that
    // then run no tool.
    QCOMPARE(calls(agent, QStringLiteral("ps")), (QList<QStringList>{{"--no-headers", "-o", "comm", "1"}}));
    // Exactly one call of the chosen tool is expected; the other tool, or both when tool is empty,
    // must never run.
    const QList<QStringList> expected{arguments};
    QCOMPARE(calls(agent, QStringLiteral("systemctl")),
             tool == QLatin1String("systemctl") ? expected : QList<QStringList>());
    QCOMPARE(calls(agent, QStringLiteral("service")),
             tool == QLatin1String("service") ? expected : QList<QStringList>());
}

void TestServicesDaemon::serviceStateWithTheRealPs()
{
    // The host's own ps tells the manager; the tools it selects are fakes.
    Agent agent;
    agent.writeIni();
    // Both fakes exit 3, so the reply is state 1 whichever tool the host's ps selects; the call
    // lists then show which tool it was.
    addRecorder(agent, QStringLiteral("systemctl"), QStringLiteral("exit 3"));
    addRecorder(agent, QStringLiteral("service"), QStringLiteral("exit 3"));
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETSVCSTATE#cron"), QStringLiteral("AgentReply$#0$#1$#"));

    // ps is not faked here, so the daemon ran the host's ps; running it here with the same
    // arguments tells which manager it reported.
    const Run ps = runHere(QStringLiteral("ps"), {"--no-headers", "-o", "comm", "1"});
    // The host's ps must succeed, since a failing ps would lead the daemon to the start-failure
    // path instead.
    QCOMPARE(ps.status, 0);
    const bool systemd = ps.output.contains("systemd");
    QCOMPARE(calls(agent, QStringLiteral("systemctl")),
             systemd ? (QList<QStringList>{{"is-active", "cron"}}) : QList<QStringList>());
    QCOMPARE(calls(agent, QStringLiteral("service")),
             systemd ? QList<QStringList>() : (QList<QStringList>{{"cron", "status"}}));
}

void TestServicesDaemon::serviceToolsMissing_data()
{
    // An empty cell means the tool is not installed at all; this works only because the test
    // isolates the daemon's PATH.
    QTest::addColumn<QString>("ps");         // shell lines of the fake ps; empty: no ps at all
    QTest::addColumn<QString>("systemctl");  // shell lines of the fake systemctl; empty: none
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<QStringList>>("systemctlCalls");

    // Without ps the daemon cannot tell the manager, so both a state request and an operation fail
    // to start and nothing else runs.
    QTest::newRow("no ps: state") << QString() << QStringLiteral("exit 0") << QByteArray("GETSVCSTATE#sshd")
                                  << FailedToStart << QList<QStringList>();
    QTest::newRow("no ps: operation") << QString() << QStringLiteral("exit 0") << QByteArray("SVCOPER#sshd#1")
                                      << FailedToStart << QList<QStringList>();
    // ps says systemd, but no systemctl is on the isolated PATH, so the launch fails instead of
    // falling back to service.
    QTest::newRow("systemd host without systemctl")
        << QStringLiteral("echo systemd") << QString() << QByteArray("GETSVCSTATE#sshd") << FailedToStart
        << QList<QStringList>();
    // The fake records its call before it kills itself, so the call is listed even though the
    // reply is the abnormal-end error.
    QTest::newRow("systemctl killed") << QStringLiteral("echo systemd") << QStringLiteral("kill -9 $$")
                                      << QByteArray("SVCOPER#sshd#2")
                                      << QStringLiteral("AgentError$#Process ended unexpectedly")
                                      << QList<QStringList>{{"restart", "sshd"}};
}

void TestServicesDaemon::serviceToolsMissing()
{
    QFETCH(QString, ps);
    QFETCH(QString, systemctl);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    QFETCH(QList<QStringList>, systemctlCalls);
    // Only the fakes are on the PATH: a tool not faked is missing.
    Agent agent;
    agent.writeIni();
    // Isolating the PATH first makes "not faked" mean "not found" for every tool in the rows.
    isolatePath(agent);
    // The service fake is always present, yet no row may call it: the call list must stay empty in
    // every case.
    addRecorder(agent, QStringLiteral("service"));
    if (!ps.isEmpty())
        addRecorder(agent, QStringLiteral("ps"), ps);
    if (!systemctl.isEmpty())
        addRecorder(agent, QStringLiteral("systemctl"), systemctl);
    QVERIFY(agent.start());
    QCOMPARE(agent.request(request), reply);
    QCOMPARE(calls(agent, QStringLiteral("systemctl")), systemctlCalls);
    QCOMPARE(calls(agent, QStringLiteral("service")), QList<QStringList>());
}

void TestServicesDaemon::svcoperWithTwoFieldsIsDropped()
{
    // ps says systemd, so a usable SVCOPER request would run systemctl; the empty call lists show
    // that this one ran nothing.
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("ps"), QStringLiteral("echo systemd"));
    addRecorder(agent, QStringLiteral("systemctl"));
    addRecorder(agent, QStringLiteral("service"));
    QVERIFY(agent.start());
    // A raw client is used because the expected outcome is no reply at all, which agent.request
    // cannot show.
    AgentClient client(agent.port());
    // The request has the service name but no operation field.
    client.send("SVCOPER#sshd");
    QVERIFY(client.staysSilent(600));
    QCOMPARE(calls(agent, QStringLiteral("ps")), QList<QStringList>());
    QCOMPARE(calls(agent, QStringLiteral("systemctl")), QList<QStringList>());
}

// ---------------------------------------------------------------------------------------------
// GETPRRNLIST and GETPRNSTATE

void TestServicesDaemon::printersOnThisHost()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());

    // The same pipeline here: with no print system (or no scheduler) lpstat fails, awk prints
    // nothing and the list is empty.
    const Run listing = runHere(QStringLiteral("/bin/sh"), {"-c", "lpstat -p | awk '{print $2}'"});
    QCOMPARE(listing.status, 0);
    QStringList printers;
    // The daemon's list holds one trimmed name per non-empty line of awk's output; this builds the
    // same list.
    for (const QString& line : QString::fromUtf8(listing.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        printers.append(line.trimmed());
    QCOMPARE(agent.request("GETPRRNLIST#"), listReply(printers));

    // A made-up name, so the host's print system reports no known printer and the test never
    // touches a real one.
    const QString printer = QStringLiteral("no-such-printer-here");
    const QString reply = agent.request(QStringLiteral("GETPRNSTATE#%1").arg(printer).toUtf8());
    // No lpoptions on this host means the daemon cannot launch it and answers with the
    // start-failure error.
    if (realTool(QStringLiteral("lpoptions")).isEmpty()) {
        QCOMPARE(reply, FailedToStart);
        return;
    }
    const Run options = runHere(QStringLiteral("lpoptions"), {"-p", printer});
    // A status of -1 would mean lpoptions crashed or timed out here, for which no expected reply
    // is defined.
    QVERIFY(options.status >= 0);
    // Any non-zero status gives an error with an empty text; status 0 maps the options through
    // printerStateFromOptions, the same as the daemon.
    if (options.status > 0)
        QCOMPARE(reply, QStringLiteral("AgentError$#"));
    else
        QCOMPARE(reply, QStringLiteral("AgentReply$#0$#%1$#").arg(printerStateFromOptions(QString::fromUtf8(options.output))));
}

void TestServicesDaemon::prrnlistFakeTools_data()
{
    QTest::addColumn<QString>("lpstat");
    // An empty cell makes the fake awk exec the host's real awk, so the printer names are really
    // extracted while the call is recorded.
    QTest::addColumn<QString>("awk");  // empty: the real awk
    QTest::addColumn<QString>("reply");

    QTest::newRow("English listing")
        << printing(QStringLiteral("getprrnlist/ubuntu-2010-five-printers-idle.txt")) << QString()
        << listReply({"Epson-Stylus-Photo-R2400", "HP-Deskjet-9600", "HP-Officejet-Pro-8500-A909g", "HP_Shop_Printer",
                      "MikeDesktop"});
    QTest::newRow("German listing, UTF-8 name")
        << printing(QStringLiteral("getprrnlist/hand-made-de-lpstat-p.txt")) << QString()
        << listReply({"MeinPDFDrucker", "Büro-Laser"});
    QTest::newRow("Russian listing")
        << printing(QStringLiteral("getprrnlist/hand-made-ru-lpstat-p.txt")) << QString()
        << listReply({"Бухгалтерия", "HP_Shop_Printer"});
    // lpstat writes only to standard error and fails, awk gets no input, and the reply is an empty
    // list, not an error.
    QTest::newRow("no scheduler: lpstat fails, the list is empty")
        << QStringLiteral("echo 'lpstat: Scheduler is not running.' >&2\nexit 1") << QString()
        << QStringLiteral("AgentReply$#0$#$#");
    // The pipeline's status is awk's, so awk failing with 2 becomes the error reply whatever
    // lpstat did.
    QTest::newRow("awk failing with 2") << QStringLiteral("exit 0") << QStringLiteral("exit 2")
                                        << QStringLiteral("AgentError$#Process completed with error: 2");
}

void TestServicesDaemon::prrnlistFakeTools()
{
    QFETCH(QString, lpstat);
    QFETCH(QString, awk);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("lpstat"), lpstat);
    addRecorder(agent, QStringLiteral("awk"),
                awk.isEmpty() ? QStringLiteral("exec %1 \"$@\"").arg(quoted(realTool(QStringLiteral("awk")))) : awk);
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETPRRNLIST#"), reply);
    // The one-string command reached the real shell: lpstat with -p, awk with its program whole.
    QCOMPARE(calls(agent, QStringLiteral("lpstat")), (QList<QStringList>{{"-p"}}));
    // The awk program arrives as one argument with its braces and $2 intact, so the shell did not
    // expand it.
    QCOMPARE(calls(agent, QStringLiteral("awk")), (QList<QStringList>{{"{print $2}"}}));
}

void TestServicesDaemon::prnstateFakeLpoptions_data()
{
    QTest::addColumn<QString>("lpoptions");
    QTest::addColumn<QString>("reply");

    // The recorded options of an idle printer map to state 3; the row's name says the file holds
    // escaped blanks and a key with no value.
    QTest::newRow("idle printer, escaped blanks and a bare key")
        << printing(QStringLiteral("getprnstate/hp-deskjet-3700-dnssd-marker-levels-escaped-spaces.txt"))
        << QStringLiteral("AgentReply$#0$#3$#");
    // printer-state 5 maps to 6, and 4 maps to 4 even as the last option; 7 or no printer-state at
    // all gives 1.
    QTest::newRow("stopped printer") << QStringLiteral("echo 'copies=1 printer-state=5 printer-type=8'")
                                     << QStringLiteral("AgentReply$#0$#6$#");
    QTest::newRow("state as the last option") << QStringLiteral("echo 'copies=1 printer-state=4'")
                                              << QStringLiteral("AgentReply$#0$#4$#");
    QTest::newRow("state 7") << QStringLiteral("echo 'printer-state=7 copies=1'") << QStringLiteral("AgentReply$#0$#1$#");
    QTest::newRow("no state") << QStringLiteral("echo 'copies=1'") << QStringLiteral("AgentReply$#0$#1$#");
    // A non-zero status gives an error with an empty text, even when a usable printer-state was
    // printed first, as the next row shows.
    QTest::newRow("unknown printer: status 1, an error with an empty text")
        << QStringLiteral("echo 'lpoptions: Unknown printer or class.' >&2\nexit 1") << QStringLiteral("AgentError$#");
    QTest::newRow("status 1 after a usable state still fails")
        << QStringLiteral("echo 'printer-state=3 copies=1'\nexit 1") << QStringLiteral("AgentError$#");
    // A killed lpoptions gives the abnormal-end error, not the empty-text one.
    QTest::newRow("lpoptions killed") << QStringLiteral("kill -9 $$")
                                      << QStringLiteral("AgentError$#Process ended unexpectedly");
}

void TestServicesDaemon::prnstateFakeLpoptions()
{
    QFETCH(QString, lpoptions);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("lpoptions"), lpoptions);
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETPRNSTATE#HP-DeskJet-3700-series"), reply);
    // The printer name is passed as a single argument after -p.
    QCOMPARE(calls(agent, QStringLiteral("lpoptions")), (QList<QStringList>{{"-p", "HP-DeskJet-3700-series"}}));
}

// ---------------------------------------------------------------------------------------------
// GETUSERLIST and GETSOFTLIST

void TestServicesDaemon::usersOnThisHost()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    const QString reply = agent.request("GETUSERLIST#");
    // The same account source, run here; it must succeed for an expected reply to exist.
    const Run getent = runHere(QStringLiteral("getent"), {"passwd"});
    QCOMPARE(getent.status, 0);
    QStringList names;
    // The user name is the text before the first colon of each non-empty line.
    for (const QString& line : QString::fromUtf8(getent.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names.append(line.section(QLatin1Char(':'), 0, 0));
    // removeDuplicates keeps the first occurrence, so a name given by two account sources appears
    // once, in its first place.
    names.removeDuplicates();
    // Every host has a root account, so an empty or broken listing cannot pass by matching an
    // equally empty reply.
    QVERIFY(names.contains(QStringLiteral("root")));
    QCOMPARE(reply, listReply(names));
}

void TestServicesDaemon::userlistFakeGetent_data()
{
    QTest::addColumn<QString>("getent");
    QTest::addColumn<QString>("reply");

    QTest::newRow("root") << printing(QStringLiteral("getuserlist/getent-passwd-root.txt"))
                          << QStringLiteral("AgentReply$#0$#root$#");
    // The repeated WS01$ appears once; the line with an empty name adds an empty item, so the
    // reply ends in "$%$#". The $ in WS01$ directly precedes the separator, giving "WS01$$%".
    QTest::newRow("odd names, a name from two sources once")
        << QStringLiteral("printf '%s\\n' 'WS01$:x:2001:515::/nonexistent:/usr/sbin/nologin' "
                          "'józef.kowalski:x:2002:100::/home/jk:/bin/bash' 'ad user:x:2003:100::/home/ad:/bin/bash' "
                          "':x:0:0::/:/bin/sh' 'WS01$:*:9:9::/:/bin/false'")
        << QStringLiteral("AgentReply$#0$#WS01$$%józef.kowalski$%ad user$%$#");
    QTest::newRow("no accounts") << QStringLiteral("exit 0") << QStringLiteral("AgentReply$#0$#$#");
    // A non-zero status turns the reply into an error even though a valid line was printed.
    QTest::newRow("getent failing with 2")
        << QStringLiteral("echo 'root:x:0:0:root:/root:/bin/bash'\nexit 2")
        << QStringLiteral("AgentError$#Process completed with error: 2");
}

void TestServicesDaemon::userlistFakeGetent()
{
    QFETCH(QString, getent);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("getent"), getent);
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETUSERLIST#"), reply);
    QCOMPARE(calls(agent, QStringLiteral("getent")), (QList<QStringList>{{"passwd"}}));
}

void TestServicesDaemon::softwareOnThisHost()
{
    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    // A 30 s timeout, since a full package query can take a while on a large host.
    const QString reply = agent.request("GETSOFTLIST#", 30000);
    // rpm is absent from the test's PATH; the daemon's shell then reports 127, its
    // command-not-found status.
    if (realTool(QStringLiteral("rpm")).isEmpty()) {
        QCOMPARE(reply, QStringLiteral("AgentError$#Process completed with error: 127"));
        return;
    }
    const Run rpm = runHere(QStringLiteral("rpm"), {"-qa", "--qf", "%{summary}\n"});
    // -1 would mean rpm crashed or timed out here; any other failure status is passed on in the
    // error text.
    QVERIFY(rpm.status >= 0);
    if (rpm.status > 0)
        QCOMPARE(reply, QStringLiteral("AgentError$#Process completed with error: %1").arg(rpm.status));
    else
        QCOMPARE(reply, listReply(QString::fromUtf8(rpm.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)));
}

void TestServicesDaemon::softlistFakeRpm_data()
{
    QTest::addColumn<QString>("rpm");
    QTest::addColumn<QString>("reply");

    // The empty line is dropped, both "Shared libraries" lines are kept, and the leading blanks
    // survive, so lines are neither deduplicated nor trimmed.
    QTest::newRow("same summary twice, leading blanks kept")
        << QStringLiteral("printf '%s\\n' 'The GNU Bourne Again shell' '  Indented summary' 'Shared libraries' "
                          "'' 'Shared libraries'")
        << QStringLiteral("AgentReply$#0$#The GNU Bourne Again shell$%  Indented summary$%Shared libraries$%"
                          "Shared libraries$#");
    QTest::newRow("nothing installed") << QStringLiteral("exit 0") << QStringLiteral("AgentReply$#0$#$#");
    // Only the status matters for the error text; the message on standard error is not part of the
    // reply.
    QTest::newRow("rpm failing with 1") << QStringLiteral("echo 'error: cannot open Packages database' >&2\nexit 1")
                                        << QStringLiteral("AgentError$#Process completed with error: 1");
}

void TestServicesDaemon::softlistFakeRpm()
{
    QFETCH(QString, rpm);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    addRecorder(agent, QStringLiteral("rpm"), rpm);
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETSOFTLIST#"), reply);
    // The query format reached rpm whole, with its real line feed.
    QCOMPARE(calls(agent, QStringLiteral("rpm")), (QList<QStringList>{{"-qa", "--qf", "%{summary}\n"}}));
}

void TestServicesDaemon::softlistWithoutRpm()
{
    // The real shell does not find rpm and answers with its command-not-found status.
    Agent agent;
    agent.writeIni();
    // With the PATH isolated and rpm not faked, the daemon's shell cannot find rpm.
    isolatePath(agent);
    QVERIFY(agent.start());
    QCOMPARE(agent.request("GETSOFTLIST#"), QStringLiteral("AgentError$#Process completed with error: 127"));
}

// ---------------------------------------------------------------------------------------------
// Debug mode

void TestServicesDaemon::debugLogShowsReceivedValues_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("lines");

    // The expected values follow the fakes installed below: cron from service plus ssh from
    // systemctl, and P1 and P2 from the lpstat lines after awk picks the second word.
    QTest::newRow("GETSVCLIST") << QByteArray("GETSVCLIST#")
                                << QStringList{"services: cron$%ssh", "code: 0", "errorMessage: "};
    // ps says init, so the state comes from service, which exits 3 for anything except
    // --status-all; 3 is logged as state 1, which also matches the earlier rows.
    QTest::newRow("GETSVCSTATE") << QByteArray("GETSVCSTATE#cron")
                                 << QStringList{"serviceState: 1", "code: 0", "errorMessage: "};
    // The operation's result field logs the service tool's status 3, while code stays 0.
    QTest::newRow("SVCOPER") << QByteArray("SVCOPER#cron#1") << QStringList{"result: 3", "code: 0", "errorMessage: "};
    QTest::newRow("GETPRRNLIST") << QByteArray("GETPRRNLIST#")
                                 << QStringList{"printers: P1$%P2", "code: 0", "errorMessage: "};
    // printer-state 5 from the fake lpoptions is logged as printer state 6, matching the mapping
    // in the lpoptions rows.
    QTest::newRow("GETPRNSTATE") << QByteArray("GETPRNSTATE#P1")
                                 << QStringList{"printerState: 6", "code: 0", "errorMessage: "};
    QTest::newRow("GETUSERLIST") << QByteArray("GETUSERLIST#")
                                 << QStringList{"users: root$%bob", "code: 0", "errorMessage: "};
    // rpm is not faked and the PATH is isolated, so the shell's 127 shows up as both the code and
    // the error text, with empty data.
    QTest::newRow("GETSOFTLIST") << QByteArray("GETSOFTLIST#")
                                 << QStringList{"data: ", "code: 127",
                                                "errorMessage: Process completed with error: 127"};
}

void TestServicesDaemon::debugLogShowsReceivedValues()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, lines);
    Agent agent;
    agent.writeIni();
    isolatePath(agent);
    // Every tool a request can need is faked, so each row gets a predictable answer on the
    // isolated PATH.
    addRecorder(agent, QStringLiteral("ps"), QStringLiteral("echo init"));
    addRecorder(agent, QStringLiteral("service"),
                QStringLiteral("if [ \"$1\" = --status-all ]; then echo ' [ + ]  cron'; exit 0; fi\nexit 3"));
    addRecorder(agent, QStringLiteral("systemctl"), QStringLiteral("echo '  ssh.service loaded active running S'"));
    // grep and awk exec the host's real tools by full path, since the isolated PATH would not find
    // them otherwise.
    addRecorder(agent, QStringLiteral("grep"), QStringLiteral("exec %1 \"$@\"").arg(quoted(realTool("grep"))));
    addRecorder(agent, QStringLiteral("lpstat"), QStringLiteral("echo 'printer P1 is idle.'\necho 'printer P2 is idle.'"));
    addRecorder(agent, QStringLiteral("awk"), QStringLiteral("exec %1 \"$@\"").arg(quoted(realTool("awk"))));
    addRecorder(agent, QStringLiteral("lpoptions"), QStringLiteral("echo 'printer-state=5 copies=1'"));
    addRecorder(agent, QStringLiteral("getent"), QStringLiteral("printf 'root:x:0:0::/:/bin/sh\\nbob:x:1:1::/:/bin/sh\\n'"));
    // The agent is started with the port and a second argument, "true"; the log lines checked
    // below come from this run.
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    // Any non-null reply will do; the content under test is in the log.
    QVERIFY(!agent.request(request).isNull());
    const QStringList logged = agent.logLines();
    for (const QString& line : lines) {
        // Each expected line must end some log line, after the "): " that precedes the value, so
        // whatever comes before it is not compared.
        const QString expected = QStringLiteral("): ") + line;
        QVERIFY2(std::any_of(logged.cbegin(), logged.cend(), [&](const QString& l) { return l.endsWith(expected); }),
                 qPrintable(expected));
    }
}

// Runs the tests under a QCoreApplication, with no GUI; the moc include supplies the meta-object
// for the private slots.
QTEST_GUILESS_MAIN(TestServicesDaemon)
#include "tst_services_daemon.moc"
