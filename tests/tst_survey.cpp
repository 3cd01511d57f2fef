// hostalyx-query --survey: the reply forms, what later requests ask about, and the survey of the
// real agent on a host where one tool is missing and one fails.
#include "agentharness.h"
#include "client/survey.h"
#include "general.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Every read-only command, in the order the survey sends them.
const QStringList SurveyedCommands = {
    "GETVER",          "GETWORKTIME",      "GETMEM",           "GETCPUUSAGE",  "GETPROCCOUNT", "GETPROCLIST",
    "GETDISKLIST",     "GETDSPACE",        "GETDISKUSAGE",     "FILEEXISTS",   "GETFILESIZE",  "GETFILEAGE",
    "FOLDEREXISTS",    "FOLDERSIZE",       "GETSMARTDRVLIST",  "GETSMART",     "GETSMARTATTRLIST",
    "GETSMARTPARAM",   "GETMBSENSORSTREE", "GETMBSENSORVALUE", "GETIPMILIST",  "GETIPMIPARAM", "GETSVCLIST",
    "GETSVCSTATE",     "GETPRRNLIST",      "GETPRNSTATE",      "GETUSERLIST",  "GETSOFTLIST",  "PING",
};

// Outcome of one run of the query binary; `status` keeps -1 when the process did not finish within
// the wait, so no test comparing it to a real exit code can pass by accident.
struct Query
{
    int status = -1;
    QString out;
    QString err;
};

// Starts the query binary with the given arguments and blocks until it exits, then returns its
// exit code and both streams decoded as UTF-8.
Query runQuery(const QStringList& arguments)
{
    QProcess query;
    query.start(QStringLiteral(HOSTALYX_QUERY_BINARY), arguments);
    Query result;
    // A run that does not end within two minutes returns the default Query: status -1 and empty
    // output.
    if (!query.waitForFinished(120000))
        return result;
    result.status = query.exitCode();
    result.out = QString::fromUtf8(query.readAllStandardOutput());
    result.err = QString::fromUtf8(query.readAllStandardError());
    return result;
}

// One parsed table line. The time column is matched but not kept, because it differs from run to
// run.
struct Row
{
    QString command, result, detail;
};

// The table's rows, in order; the heading line first is checked and left out.
QList<Row> tableRows(const QString& table, bool& wellFormed)
{
    // A row is a command token, spaces, one of the three results, whole milliseconds, then
    // optionally two spaces and a detail. For example, "GETVER   answered   12 ms  0 | 8.1" gives
    // GETVER, answered, "0 | 8.1"; a row with no detail gives an empty capture 4.
    static const QRegularExpression rowPattern(
        QStringLiteral(R"(^(\S+) +(answered|error|no reply) +(\d+) ms(?:  (.*))?$)"));
    // Output ending in a newline splits into a final empty element, which the next check requires.
    QStringList lines = table.split(QLatin1Char('\n'));
    // Requires more than two pieces: heading, at least one row, and the empty tail. takeLast and
    // takeFirst also remove the tail and the heading, so the loop sees only rows. simplified()
    // collapses the column padding before the heading is compared; when the size test fails,
    // nothing is removed.
    wellFormed = lines.size() > 2 && lines.takeLast().isEmpty() &&
                 lines.takeFirst().simplified() == QLatin1String("COMMAND RESULT TIME DETAIL");
    QList<Row> rows;
    for (const QString& line : qAsConst(lines)) {
        const QRegularExpressionMatch match = rowPattern.match(line);
        // A line that does not match clears wellFormed, but parsing goes on, so the other rows are
        // still returned.
        if (!match.hasMatch()) {
            wellFormed = false;
            continue;
        }
        rows.append({match.captured(1), match.captured(2), match.captured(4)});
    }
    return rows;
}

// Returns the first row for the command, or an empty Row when there is none, so an absent command
// fails the comparison instead of crashing.
Row rowOf(const QList<Row>& rows, const QString& command)
{
    for (const Row& row : rows)
        if (row.command == command)
            return row;
    return {};
}

// The agent: debug mode (its log shows every request it received), the system sbin folders hidden
// (so no smartctl and no service: a missing tool), a free that fails.
void prepareHost(Agent& agent, const QString& iniLines = QString())
{
    // Extra ini lines (the password settings in surveyWithAPassword) are written along with the
    // base configuration.
    agent.writeIni(iniLines);
    agent.hideSystemSbin();
    // This fake free prints a permission error on stderr and exits 1, which is the failing tool
    // behind the GETMEM error row.
    agent.addFakeTool(QStringLiteral("free"),
                      QStringLiteral("#!/bin/sh\necho 'free: /proc/meminfo: Permission denied' >&2\nexit 1\n"));
    // Quicker than the real one's two seconds.
    agent.addFakeTool(QStringLiteral("iostat"), QStringLiteral("#!/bin/sh\nexit 0\n"));
}

// Collects, in log order, the text after "Request text: <digits> :: " on each log line; lines
// without that marker are skipped.
QStringList requestsReceived(const Agent& agent)
{
    static const QRegularExpression requestLine(QStringLiteral(R"(Request text: \d+ :: (.*)$)"));
    QStringList requests;
    for (const QString& line : agent.logLines()) {
        const QRegularExpressionMatch match = requestLine.match(line);
        if (match.hasMatch())
            requests << match.captured(1);
    }
    return requests;
}

} // namespace

// Each test starts its own Agent, so no state is shared between slots.
class TestSurvey : public QObject
{
    Q_OBJECT
private slots:
    void replyForms_data();
    void replyForms();
    void asksAboutWhatWasListed();
    void surveyOfAHostWithAMissingAndAFailingTool();
    void surveyWithAPassword();
    void timeoutsTheClientCannotKeepAreRefused_data();
    void timeoutsTheClientCannotKeepAreRefused();
};

// Each row holds the raw reply text as the client received it, the expected status text and the
// expected detail.
void TestSurvey::replyForms_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");

    // Reply fields are separated by "$#". The result code and the payload are joined with " | " in
    // the detail.
    QTest::newRow("two fields") << "AgentReply$#0$#8.1$#"
                                << "answered"
                                << "0 | 8.1";
    QTest::newRow("empty payload") << "AgentReply$#0$#$#"
                                   << "answered"
                                   << "0 | ";
    // List items are separated by "$%". These four items are shown as a count plus the first two
    // names and "...".
    QTest::newRow("long list counted") << "AgentReply$#0$#root$%daemon$%bin$%sys$#"
                                       << "answered"
                                       << "0 | 4 items: root, daemon, ...";
    // The trailing "$%" adds no item, so only two items remain and both are shown in full, with
    // "$:" turned into ":" and items joined by ", ".
    QTest::newRow("accumulated list with keys") << "AgentReply$#0$#Raw Read Error Rate$:1$%Spin Up Time$:3$%$#"
                                                << "answered"
                                                << "0 | Raw Read Error Rate:1, Spin Up Time:3";
    // A non-zero result code such as -1 still counts as answered; only the form of the reply
    // decides the status.
    QTest::newRow("ping: result, then TTL and time")
        << "AgentReply$#-1$#64$%0.042$%$#"
        << "answered"
        << "-1 | 64, 0.042";
    // The sensor XML is summarised by counting its Hardware elements (1) and Sensor elements (2)
    // instead of being printed.
    QTest::newRow("sensor tree")
        << "AgentReply$#0$#<?xml version=\"1.0\" encoding=\"utf-8\"?><Computer><Hardware><HardwareType>HardwareTypeText"
           "</HardwareType><HardwareName>coretemp-isa-0000</HardwareName><Sensors><Sensor><SensorType>Core 0</SensorType>"
           "<SensorName>temp2_input</SensorName><SensorValue>42.000</SensorValue></Sensor><Sensor><SensorType>Core 0"
           "</SensorType><SensorName>temp2_max</SensorName><SensorValue>80.000</SensorValue></Sensor></Sensors>"
           "</Hardware></Computer>$#"
        << "answered"
        << "0 | sensor tree: 1 chips, 2 readings";
    // A numeric error code is mapped to a readable text after the code.
    QTest::newRow("password refused") << "AgentError$#5"
                                      << "error"
                                      << "5: password refused";
    QTest::newRow("address refused") << "AgentError$#6"
                                     << "error"
                                     << "6: this address is not on the agent's IP filter";
    // An empty error field gets a placeholder text instead of an empty detail.
    QTest::newRow("no error text") << "AgentError$#"
                                   << "error"
                                   << "(no error text)";
    // Each "$%" inside an error text becomes " / ", the trailing one included, which is why the
    // detail ends in " / ".
    QTest::newRow("tool report with line feeds")
        << "AgentError$#(1) sensors -A: No sensors found!$%Make sure you loaded all the kernel drivers you need.$%"
        << "error"
        << "(1) sensors -A: No sensors found! / Make sure you loaded all the kernel drivers you need. / ";
    // The 120 x's are cut to 97 and followed by "...", 100 characters in all.
    QTest::newRow("long text cut")
        << QStringLiteral("AgentError$#") + QString(120, QLatin1Char('x')) << "error"
        << QString(97, QLatin1Char('x')) + QStringLiteral("...");
    // Text that does not have the agent's reply form is an error, and the text is quoted back in
    // the detail.
    QTest::newRow("not the agent") << "SSH-2.0-OpenSSH_9.2"
                                   << "error"
                                   << "not a reply of the agent: SSH-2.0-OpenSSH_9.2";
    // A null reply gives "no reply", and the detail is the fallback text passed as the fourth
    // argument to surveyResult.
    QTest::newRow("nothing came") << QString() << "no reply"
                                  << "no reply within 10000 ms";
}

void TestSurvey::replyForms()
{
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QFETCH(QString, detail);

    // The command, the request and the trailing arguments are the same for every row, so only the
    // reply decides the outcome.
    const SurveyResult result = surveyResult(QStringLiteral("GETVER"), QStringLiteral("GETVER#"), reply,
                                             QStringLiteral("no reply within 10000 ms"), 3);
    QCOMPARE(statusText(result.status), status);
    QCOMPARE(result.detail, detail);
}

void TestSurvey::asksAboutWhatWasListed()
{
    // The findings start empty. surveyRequest builds each request from whatever learnFromReply has
    // recorded so far.
    SurveyFindings found;
    // Nothing listed: the field stays empty, and the agent says what it makes of that.
    QCOMPARE(surveyRequest(QStringLiteral("GETSMARTPARAM"), found), QStringLiteral("GETSMARTPARAM##"));
    QCOMPARE(surveyRequest(QStringLiteral("GETDSPACE"), found), QStringLiteral("GETDSPACE#"));

    // The first listed disk, /dev/sda1, becomes the GETDSPACE argument.
    learnFromReply(QStringLiteral("GETDISKLIST"), QStringLiteral("AgentReply$#0$#/dev/sda1$%/dev/sdb1$#"), found);
    // Drive entries have the form "id=description%device". The device after '%' in the first
    // entry, /dev/sda, is kept for GETSMART and GETSMARTPARAM.
    learnFromReply(QStringLiteral("GETSMARTDRVLIST"),
                   QStringLiteral("AgentReply$#0$#ABC123=XY-500 sn: ABC123 - 500 GB%/dev/sda$%"
                                  "DEF=Z sn: DEF%/dev/sdb$#"),
                   found);
    // The number after "$:" in the first attribute (1) becomes the second GETSMARTPARAM field.
    learnFromReply(QStringLiteral("GETSMARTATTRLIST"),
                   QStringLiteral("AgentReply$#0$#Raw Read Error Rate$:1$%Spin Up Time$:3$%$#"), found);
    // The chip name and the first sensor's type and name are combined as "chip\type:name" for
    // GETMBSENSORVALUE.
    learnFromReply(QStringLiteral("GETMBSENSORSTREE"),
                   QStringLiteral("AgentReply$#0$#<?xml version=\"1.0\" encoding=\"utf-8\"?><Computer><Hardware>"
                                  "<HardwareType>HardwareTypeText</HardwareType><HardwareName>coretemp-isa-0000"
                                  "</HardwareName><Sensors><Sensor><SensorType>Core 0</SensorType><SensorName>"
                                  "temp2_input</SensorName><SensorValue>42.000</SensorValue></Sensor></Sensors>"
                                  "</Hardware></Computer>$#"),
                   found);
    // The first IPMI entry's name, the text before its first comma, fills the sensor field of
    // GETIPMIPARAM.
    learnFromReply(QStringLiteral("GETIPMILIST"), QStringLiteral("AgentReply$#0$#CPU Temp,45,degrees C$%Fan1,na,$#"),
                   found);
    learnFromReply(QStringLiteral("GETSVCLIST"), QStringLiteral("AgentReply$#0$#cron$%ssh$#"), found);
    // No print system answers an empty list: nothing to ask about.
    learnFromReply(QStringLiteral("GETPRRNLIST"), QStringLiteral("AgentReply$#0$#$#"), found);

    // Each request below takes the first item of the list its listing command returned.
    QCOMPARE(surveyRequest(QStringLiteral("GETDSPACE"), found), QStringLiteral("GETDSPACE#/dev/sda1"));
    QCOMPARE(surveyRequest(QStringLiteral("GETSMART"), found), QStringLiteral("GETSMART#/dev/sda"));
    QCOMPARE(surveyRequest(QStringLiteral("GETSMARTPARAM"), found), QStringLiteral("GETSMARTPARAM#/dev/sda#1"));
    // The doubled backslash is C++ escaping; a single backslash separates the chip from the
    // sensor.
    QCOMPARE(surveyRequest(QStringLiteral("GETMBSENSORVALUE"), found),
             QStringLiteral("GETMBSENSORVALUE#coretemp-isa-0000\\Core 0:temp2_input"));
    QCOMPARE(surveyRequest(QStringLiteral("GETIPMIPARAM"), found),
             QStringLiteral("GETIPMIPARAM#localhost#open###CPU Temp#623"));
    QCOMPARE(surveyRequest(QStringLiteral("GETSVCSTATE"), found), QStringLiteral("GETSVCSTATE#cron"));
    // The empty printer list leaves the GETPRNSTATE field empty, just as if it had never been
    // listed.
    QCOMPARE(surveyRequest(QStringLiteral("GETPRNSTATE"), found), QStringLiteral("GETPRNSTATE#"));

    // An NVMe drive's attributes are asked for by name; a failed listing forgets the last one.
    learnFromReply(QStringLiteral("GETSMARTATTRLIST"),
                   QStringLiteral("AgentReply$#0$#Available Spare$:0$%Critical Warning$:0$%$#"), found);
    // The newer attribute listing replaces the earlier one: the drive is still /dev/sda, and the
    // second field is now the attribute name.
    QCOMPARE(surveyRequest(QStringLiteral("GETSMARTPARAM"), found),
             QStringLiteral("GETSMARTPARAM#/dev/sda#Available Spare"));
    // An error reply to a listing clears what was learned from the earlier listing, so GETSVCSTATE
    // goes back to an empty field.
    learnFromReply(QStringLiteral("GETSVCLIST"), QStringLiteral("AgentError$#Failed to start process"), found);
    QCOMPARE(surveyRequest(QStringLiteral("GETSVCSTATE"), found), QStringLiteral("GETSVCSTATE#"));
}

void TestSurvey::surveyOfAHostWithAMissingAndAFailingTool()
{
    Agent agent;
    prepareHost(agent);
    // The agent is started with its port and a second argument; start() must succeed before any
    // query runs.
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(agent.port());

    // The table mode prints a heading and one row per command on stdout.
    const Query table = runQuery({QStringLiteral("--survey"), target});
    // Exit status 1 is expected here because some commands were answered with errors.
    QCOMPARE(table.status, 1);  // not every command answered
    bool wellFormed = false;
    const QList<Row> rows = tableRows(table.out, wellFormed);
    // On failure, the whole table is printed to show which line broke the format.
    QVERIFY2(wellFormed, qPrintable(table.out));
    QStringList commands;
    for (const Row& row : rows)
        commands << row.command;
    // Comparing the whole list proves that each command appears exactly once and in the survey's
    // order.
    QCOMPARE(commands, SurveyedCommands);

    QCOMPARE(rowOf(rows, "GETVER").result, QStringLiteral("answered"));
    QCOMPARE(rowOf(rows, "GETVER").detail, QStringLiteral("0 | 8.1"));
    // The failing tool.
    QCOMPARE(rowOf(rows, "GETMEM").result, QStringLiteral("error"));
    // The detail is the agent's own text, not the stderr of the fake free.
    QCOMPARE(rowOf(rows, "GETMEM").detail, QStringLiteral("Failed to get values of RAM parameters"));
    // The missing tool: the runner's text, and the drive commands that had nothing to ask about.
    QCOMPARE(rowOf(rows, "GETSMARTDRVLIST").result, QStringLiteral("error"));
    QCOMPARE(rowOf(rows, "GETSMARTDRVLIST").detail, QStringLiteral("Failed to start process"));
    // GETSMART ends in an error because no drive was learned from the failed drive listing.
    QCOMPARE(rowOf(rows, "GETSMART").result, QStringLiteral("error"));
    // Commands that need no tool answer on any host.
    for (const char* command : {"GETCPUUSAGE", "GETDISKLIST", "FILEEXISTS", "GETFILESIZE", "GETFILEAGE",
                                "FOLDEREXISTS", "FOLDERSIZE"})
        QCOMPARE(rowOf(rows, command).result, QStringLiteral("answered"));
    // The reply starts with the result code -1, then " | " and the age.
    QVERIFY(rowOf(rows, "GETFILEAGE").detail.startsWith(QLatin1String("-1 | ")));  // /etc/passwd exists
    // No command may hit the client's wait; a row with "no reply" names its command on failure.
    for (const Row& row : rows)
        QVERIFY2(row.result != QLatin1String("no reply"), qPrintable(row.command));
    // The only stderr output is one line: the warning passwordWarning gives for this port,
    // prefixed with the program name.
    QCOMPARE(table.err, QStringLiteral("hostalyx-query: ") + passwordWarning(agent.port()) + QLatin1Char('\n'));

    // The agent received each read-only command once, and nothing else.
    const QStringList requests = requestsReceived(agent);
    // Equal counts, and each request starting with its command and '#' in the same order, mean no
    // retries and no extra requests.
    QCOMPARE(requests.size(), SurveyedCommands.size());
    for (int i = 0; i < requests.size(); ++i)
        QVERIFY2(requests.at(i).startsWith(SurveyedCommands.at(i) + QLatin1Char('#')), qPrintable(requests.at(i)));

    // The JSON run is a second survey against the same running agent.
    const Query json = runQuery({QStringLiteral("--survey"), QStringLiteral("--json"), target});
    QCOMPARE(json.status, 1);
    QJsonParseError parseError;
    const QJsonObject survey = QJsonDocument::fromJson(json.out.toUtf8(), &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(survey.value("agent").toString(), target);
    // The default of true makes a missing "password" key fail the check.
    QCOMPARE(survey.value("password").toBool(true), false);
    // "total" counts every surveyed command, whatever its result.
    QCOMPARE(survey.value("total").toInt(), SurveyedCommands.size());
    QCOMPARE(survey.value("warnings").toArray(), QJsonArray{passwordWarning(agent.port())});
    const QJsonArray entries = survey.value("commands").toArray();
    QCOMPARE(entries.size(), SurveyedCommands.size());
    int answered = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        QCOMPARE(entry.value("command").toString(), SurveyedCommands.at(i));
        // The same survey as the table, but for the times and what changes between two runs.
        QCOMPARE(entry.value("result").toString(), rows.at(i).result);
        // Only the type of "ms" is checked; its value changes from run to run.
        QVERIFY(entry.value("ms").isDouble());
        if (entry.value("result") == QLatin1String("answered"))
            ++answered;
    }
    // The "answered" total must match the number of entries whose result is "answered".
    QCOMPARE(survey.value("answered").toInt(), answered);
    const QJsonObject getver = entries.at(0).toObject();
    QCOMPARE(getver.value("request").toString(), QStringLiteral("GETVER#"));
    QCOMPARE(getver.value("reply").toString(), QStringLiteral("AgentReply$#0$#8.1$#"));
    QCOMPARE(getver.value("detail").toString(), QStringLiteral("0 | 8.1"));
    // Entries are located by the position of their command in SurveyedCommands.
    const QJsonObject drives = entries.at(SurveyedCommands.indexOf("GETSMARTDRVLIST")).toObject();
    QCOMPARE(drives.value("reply").toString(), QStringLiteral("AgentError$#Failed to start process"));
    QCOMPARE(entries.at(SurveyedCommands.indexOf("GETMEM")).toObject().value("detail").toString(),
             rowOf(rows, "GETMEM").detail);
    // Both modes write the same warning to stderr.
    QCOMPARE(json.err, table.err);
    // The agent must stop with status 0 after both surveys.
    QCOMPARE(agent.stop(), 0);
}

void TestSurvey::surveyWithAPassword()
{
    Agent agent;
    // The ini file stores the password through encode(), while the client is given the plain "pw"
    // with -p.
    prepareHost(agent, QStringLiteral("UsePasswd=true\nPasswd=%1\n").arg(encode(QStringLiteral("pw"))));
    QVERIFY(agent.start());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(agent.port());

    // Without it every request is refused: nothing was served, so no warning.
    const Query refused = runQuery({QStringLiteral("--survey"), target});
    // Status 1 again, since no command was answered.
    QCOMPARE(refused.status, 1);
    bool wellFormed = false;
    const QList<Row> rows = tableRows(refused.out, wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(rows.size(), SurveyedCommands.size());
    for (const Row& row : rows) {
        QCOMPARE(row.result, QStringLiteral("error"));
        QCOMPARE(row.detail, QStringLiteral("5: password refused"));
    }
    // Refused requests produce no password warning on stderr.
    QCOMPARE(refused.err, QString());

    const Query served = runQuery({QStringLiteral("--survey"), QStringLiteral("--json"), QStringLiteral("-p"),
                                   QStringLiteral("pw"), target});
    // The parse error is not checked here; unparsable output gives an empty object, and the
    // defaults passed to toBool make the checks below fail.
    const QJsonObject survey = QJsonDocument::fromJson(served.out.toUtf8()).object();
    QCOMPARE(survey.value("password").toBool(false), true);
    QCOMPARE(survey.value("warnings").toArray(), QJsonArray());
    QCOMPARE(survey.value("commands").toArray().at(0).toObject().value("result").toString(),
             QStringLiteral("answered"));
    QCOMPARE(served.err, QString());

    // Nobody listening at all.
    const Query nobody = runQuery({QStringLiteral("--survey"), QStringLiteral("-t"), QStringLiteral("1"),
                                   QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort())});
    // Status 3 with "-t 1" is a connection failure; it prints no table at all.
    QCOMPARE(nobody.status, 3);
    QCOMPARE(nobody.out, QString());
    // Only the prefix is compared, since the port and the reason for the failure vary.
    QVERIFY2(nobody.err.startsWith(QStringLiteral("hostalyx-query: cannot connect to 127.0.0.1:")),
             qPrintable(nobody.err));
    QCOMPARE(agent.stop(), 0);
}

void TestSurvey::timeoutsTheClientCannotKeepAreRefused_data()
{
    // Each row holds the -t value as typed and the exit status expected for it.
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<int>("status");

    // Past the int range of milliseconds Qt's waits would never end.
    QTest::newRow("not a number") << "nan" << 64;
    QTest::newRow("infinite") << "inf" << 64;
    QTest::newRow("negative") << "-1" << 64;
    // Huge but finite: capped, and the refused connection is reported at once.
    QTest::newRow("huge") << "1e10" << 3;
}

void TestSurvey::timeoutsTheClientCannotKeepAreRefused()
{
    QFETCH(QString, seconds);
    QFETCH(int, status);

    // The address is a loopback port with nobody listening, as in surveyWithAPassword.
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
    // Single-request mode and survey mode must treat the same -t value the same way.
    QCOMPARE(runQuery({QStringLiteral("-t"), seconds, nobody, QStringLiteral("GETVER#")}).status, status);
    QCOMPARE(runQuery({QStringLiteral("--survey"), QStringLiteral("-t"), seconds, nobody}).status, status);
}

QTEST_GUILESS_MAIN(TestSurvey)
#include "tst_survey.moc"
