// GETMBSENSORSTREE, GETMBSENSORVALUE, GETIPMILIST and GETIPMIPARAM through the real daemon: fake
// sensors and ipmitool on its PATH for the recorded outputs and the failure paths, and the real
// tools of this host, which has no sensor chips and no management controller.
#include "agentharness.h"

#include "general.h"
#include "workers/ipmitoolrun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Looks the fixture up under data/ with QFINDTESTDATA, which searches beside the test source and
// binary and yields an empty string, with a warning, when nothing is found.
QString testData(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + name);
}

// Reads the whole file as UTF-8. A file that cannot be opened gives an empty string, so a missing
// fixture becomes an empty expected text rather than a stopped test.
QString fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A fake tool that prints a recorded output, then exits with the given status.
QString printing(const QString& fixture, int status = 0)
{
    // The fixture path goes in single quotes so that blanks in it reach cat as one argument. The
    // exit status comes second and is 0 unless given.
    return QStringLiteral("#!/bin/sh\ncat '%1'\nexit %2\n").arg(testData(fixture)).arg(status);
}

QString killedBySignal()
{
    // exec replaces the shell with the helper binary, so no shell stands between the agent and the
    // process whose ending the agent reports.
    return QStringLiteral("#!/bin/sh\nexec '%1' --signal 9\n").arg(QStringLiteral(FAKETOOL_BINARY));
}

// The password the tests send, with both request separators in it.
const QString Password = QStringLiteral("Sup3r#S3cret%");

QByteArray ipmiList(const QString& port)
{
    // The fields after the command are host, interface, user, the password as passwordToRequest
    // encodes it, and then the port. An empty port still leaves its field in place.
    return QStringLiteral("GETIPMILIST#127.0.0.1#lanplus#admin#%1#%2").arg(passwordToRequest(Password), port).toUtf8();
}

QByteArray ipmiParam(const QString& sensor, const QString& port = QStringLiteral("623"))
{
    // Same fields as ipmiList, with the sensor name before the port. The port defaults to 623.
    return QStringLiteral("GETIPMIPARAM#127.0.0.1#lanplus#admin#%1#%2#%3")
        .arg(passwordToRequest(Password), sensor, port)
        .toUtf8();
}

QStringList ipmitoolArguments(const QStringList& command)
{
    // These are the arguments the agent is expected to hand ipmitool, and the password is not
    // among them: -E takes it from the environment. "--" ends option parsing, so the command words
    // that follow, including a sensor name that starts with a dash, are never read as options.
    return QStringList{QStringLiteral("-I"),        QStringLiteral("lanplus"), QStringLiteral("-H"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("-p"),      QStringLiteral("623"),
                       QStringLiteral("-U"),        QStringLiteral("admin"),   QStringLiteral("-E"),
                       QStringLiteral("--")} +
           command;
}

// The text an IPMI error reply shows after "-P": a fresh encoding of the password. Checks that it
// decodes to the password and puts "<PW>" in its place.
QString withPasswordShown(const QString& reply, const QString& password)
{
    // Matches the first " -P " followed by digits and percent signs and then a blank, which are
    // the characters the encoded field is made of in the replies these tests expect.
    static const QRegularExpression shown(QStringLiteral(" -P ([0-9%]*) "));
    const QRegularExpressionMatch match = shown.match(reply);
    // A reply without a -P field, such as a success or a killed tool, is compared as it stands.
    if (!match.hasMatch())
        return reply;
    QString field = match.captured(1);
    // The field is decoded instead of compared as text, and a field that decodes to anything else
    // turns into a prefixed reply that fails the comparison and shows the whole reply.
    if (passwordFromRequest(field) != password)
        return QStringLiteral("-P does not decode to the password: ") + reply;
    // Works on a copy because the parameter is const. Only the captured characters are replaced
    // and the blanks around them stay, so "-U admin -P <field> sensor" becomes "-U admin -P <PW>
    // sensor".
    return QString(reply).replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("<PW>"));
}

// A tool of this host run directly, as the agent runs it.
struct DirectRun
{
    // Stays -1 when the tool did not finish in time or did not exit normally; otherwise it holds
    // the exit code.
    int status = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// The process must already be started. Output is read only after a normal exit, so on a timeout or
// a crash both byte arrays stay empty and the status stays -1.
DirectRun runDirectly(QProcess& process, int timeoutMs)
{
    DirectRun run;
    if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
        run.output = process.readAllStandardOutput();
        run.errorOutput = process.readAllStandardError();
    }
    return run;
}

// Agent replies show each line feed as "$%", as the expected replies in this file do; this turns
// direct tool output into the same form.
QString flattened(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).replace(QLatin1Char('\n'), QStringLiteral("$%"));
}

} // namespace

// Each slot starts its own Agent, so no two slots or rows share a daemon, a fake tool or a log.
class TestSensorsDaemon : public QObject
{
    Q_OBJECT
private slots:
    void sensorsFakeTool_data();
    void sensorsFakeTool();
    void sensorsOfThisHost();
    void ipmiFakeTool_data();
    void ipmiFakeTool();
    void ipmiShortRequestsDropped();
    void ipmiPasswordNeverInTheLog();
    void ipmitoolOfThisHost();
};

// Replies take the form "AgentReply$#0$#<payload>$#" on success and "AgentError$#<text>" on
// failure, the latter without a closing "$#".
void TestSensorsDaemon::sensorsFakeTool_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");

    // One recording of sensors output, read by several rows both for the tree and for single
    // values.
    const QString twoSockets = QStringLiteral("getmbsensorstree/raw-Au-two-coretemp-power-meter-atk0110.txt");
    // The expected tree is the XML fixture with its trailing line feed trimmed. The reply carries
    // it on one line, so the fixture must hold the XML on one line.
    QTest::newRow("tree of four chips, one line")
        << printing(twoSockets) << QByteArray("GETMBSENSORSTREE#")
        << QStringLiteral("AgentReply$#0$#%1$#")
               .arg(fileText(testData(QStringLiteral("getmbsensorstree/raw-Au-two-coretemp-power-meter-atk0110.xml")))
                        .trimmed());
    // A value request names the chip, then a backslash (written "\\" in C++), the feature label, a
    // colon and the subfeature.
    QTest::newRow("value of a core") << printing(twoSockets)
                                     << QByteArray("GETMBSENSORVALUE#coretemp-isa-0001\\Core 1:temp3_input")
                                     << QStringLiteral("AgentReply$#0$#70.000$#");
    QTest::newRow("value under a label that begins with a blank")
        << printing(twoSockets) << QByteArray("GETMBSENSORVALUE#atk0110-acpi-0\\+3.3 Voltage:in1_input")
        << QStringLiteral("AgentReply$#0$#3.360$#");
    // An unknown sensor is no error: the reply succeeds with an empty payload.
    QTest::newRow("value of an unknown sensor")
        << printing(twoSockets) << QByteArray("GETMBSENSORVALUE#coretemp-isa-0000\\Core 7:temp9_input")
        << QStringLiteral("AgentReply$#0$#$#");
    // On a nonzero status the error shows the status in brackets and the standard output with its
    // line feeds as "$%". The standard error line is left out.
    QTest::newRow("tree, sensors ends with status 1")
        << QStringLiteral("#!/bin/sh\nprintf 'partial\\nlines\\n'\necho 'No sensors found!' >&2\nexit 1\n")
        << QByteArray("GETMBSENSORSTREE#") << QStringLiteral("AgentError$#(1) sensors -A: partial$%lines$%");
    // A nonzero status wins even over full, parseable output: the whole recording goes into the
    // error text instead of being searched for the value.
    QTest::newRow("value, sensors ends with status 2")
        << printing(twoSockets, 2) << QByteArray("GETMBSENSORVALUE#coretemp-isa-0000\\Core 0:temp2_input")
        << QStringLiteral("AgentError$#(2) sensors -A: %1")
               .arg(fileText(testData(twoSockets)).replace(QLatin1Char('\n'), QStringLiteral("$%")));
    // An empty output with status 0 gives an empty payload, for the tree and for a value alike.
    QTest::newRow("tree, no output") << QStringLiteral("#!/bin/sh\nexit 0\n") << QByteArray("GETMBSENSORSTREE#")
                                     << QStringLiteral("AgentReply$#0$#$#");
    QTest::newRow("value, no output") << QStringLiteral("#!/bin/sh\nexit 0\n")
                                      << QByteArray("GETMBSENSORVALUE#coretemp-isa-0000\\Core 0:temp2_input")
                                      << QStringLiteral("AgentReply$#0$#$#");
    // The helper prints a text with a NUL byte in it, and the expected XML holds only the
    // subfeature before the NUL, so everything after it is dropped. The row also fixes the XML
    // shape: the chip is HardwareName, the feature label is SensorType and the subfeature is
    // SensorName.
    QTest::newRow("tree, output cut at a NUL byte")
        << QStringLiteral(
               "#!/bin/sh\nexec '%1' --out 'a-isa-0000\\ntemp1:\\n  temp1_input: 1.000\\n\\0  temp1_max: 9.000\\n'\n")
               .arg(QStringLiteral(FAKETOOL_BINARY))
        << QByteArray("GETMBSENSORSTREE#")
        << QStringLiteral("AgentReply$#0$#<?xml version=\"1.0\" encoding=\"utf-8\"?><Computer><Hardware><HardwareType>"
                          "HardwareTypeText</HardwareType><HardwareName>a-isa-0000</HardwareName><Sensors><Sensor>"
                          "<SensorType>temp1</SensorType><SensorName>temp1_input</SensorName><SensorValue>1.000"
                          "</SensorValue></Sensor></Sensors></Hardware></Computer>$#");
    // A tool ended by a signal gives a fixed error text, with no status and no output.
    QTest::newRow("tree, sensors killed") << killedBySignal() << QByteArray("GETMBSENSORSTREE#")
                                          << QStringLiteral("AgentError$#Process ended unexpectedly");
    QTest::newRow("value, sensors killed") << killedBySignal() << QByteArray("GETMBSENSORVALUE#a\\b:c")
                                           << QStringLiteral("AgentError$#Process ended unexpectedly");
}

void TestSensorsDaemon::sensorsFakeTool()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    Agent agent;
    agent.writeIni();
    // The fake tool is installed before start, so it is in place when the daemon starts.
    agent.addFakeTool(QStringLiteral("sensors"), script);
    QVERIFY(agent.start());
    QCOMPARE(agent.request(request), reply);
}

void TestSensorsDaemon::sensorsOfThisHost()
{
    QProcess sensors;
    // The direct run shows what this host's sensors prints with these two options and how it ends.
    sensors.start(QStringLiteral("sensors"), {QStringLiteral("-A"), QStringLiteral("-u")});
    const DirectRun direct = runDirectly(sensors, 30000);
    // A status of -1 means sensors did not finish within 30 s or did not exit normally, so there
    // is nothing to compare with.
    QVERIFY2(direct.status >= 0, "sensors (lm-sensors) does not run here");

    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    // The agent's timeouts are a little longer than the direct run's 30 s, so a slow sensors still
    // gets an answer through the agent.
    const QString tree = agent.request("GETMBSENSORSTREE#", 35000);
    const QString value = agent.request("GETMBSENSORVALUE#no-such-chip\\temp1:temp1_input", 35000);
    // The expected error reuses the direct run's status and standard output, so this branch holds
    // only while sensors prints the same text both times.
    if (direct.status > 0) {
        // A host without sensor chips: sensors says so on standard error and ends with status 1.
        const QString expected =
            QStringLiteral("AgentError$#(%1) sensors -A: %2").arg(direct.status).arg(flattened(direct.output));
        QCOMPARE(tree, expected);
        QCOMPARE(value, expected);
    } else {
        // With chips present the tree's content depends on the host, so only the XML wrapper is
        // checked. The made-up chip still gives an empty value.
        QVERIFY2(
            tree.startsWith(QLatin1String("AgentReply$#0$#<?xml version=\"1.0\" encoding=\"utf-8\"?><Computer>")) &&
                tree.endsWith(QLatin1String("</Computer>$#")),
            qPrintable(tree));
        QCOMPARE(value, QStringLiteral("AgentReply$#0$#$#"));
    }
}

// Each row gives the shell commands the fake runs after its recording lines, the request, the
// expected reply, and the argument list ipmitool must get.
void TestSensorsDaemon::ipmiFakeTool_data()
{
    QTest::addColumn<QString>("body");  // what the fake ipmitool does after recording its call
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");  // <PW> for the fresh encoding of the password
    QTest::addColumn<QStringList>("arguments");

    const QString sensorList =
        QStringLiteral("getipmilist/supermicro-sensor-list-nr-status-negative-thresholds-trailing-spaces");
    // The .expected file holds one entry per line. Its non-empty lines joined with "$%" give the
    // payload the agent should build from the .txt recording.
    const QString entries = fileText(testData(sensorList + QStringLiteral(".expected")))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .join(QStringLiteral("$%"));
    const QStringList list = ipmitoolArguments({QStringLiteral("sensor")});
    // "CPU1 Temp" stays one argument, with its blank inside it.
    const QStringList cpu1 =
        ipmitoolArguments({QStringLiteral("sensor"), QStringLiteral("get"), QStringLiteral("CPU1 Temp")});
    // Both lines go to standard error and the status is 1. The IPMI error replies below show this
    // text, not standard output.
    const QString twoErrorLines = QStringLiteral("printf 'Error: Unable to establish IPMI v2 / RMCP+ session\\n"
                                                 "Error: no response\\n' >&2\nexit 1\n");

    // The port "x" does not read as a number, so the agent uses 623 and the argument list shows
    // "-p 623".
    QTest::newRow("sensor list, port that is no number reads as 623")
        << QStringLiteral("cat '%1'\n").arg(testData(sensorList + QStringLiteral(".txt")))
        << ipmiList(QStringLiteral("x")) << QStringLiteral("AgentReply$#0$#%1$#").arg(entries) << list;
    QTest::newRow("sensor list, empty port reads as 623")
        << QStringLiteral("cat '%1'\n").arg(testData(sensorList + QStringLiteral(".txt"))) << ipmiList(QString())
        << QStringLiteral("AgentReply$#0$#%1$#").arg(entries) << list;
    QTest::newRow("sensor list on another port")
        << QStringLiteral("exit 0\n") << ipmiList(QStringLiteral("1623")) << QStringLiteral("AgentReply$#0$#$#")
        << QStringList(list).replaceInStrings(QRegularExpression(QStringLiteral("^623$")), QStringLiteral("1623"));
    // The error shows the command with "-P" and a fresh encoding of the password, although the
    // tool itself got -E and no -P. A colon and the flattened standard error follow.
    QTest::newRow("sensor list, status 1 with two lines of standard error")
        << twoErrorLines << ipmiList(QStringLiteral("623"))
        << QStringLiteral("AgentError$#IPMITool Error: (1) ipmitool -I lanplus -H 127.0.0.1 -p 623 -U admin -P <PW> "
                          "sensor: Error: Unable to establish IPMI v2 / RMCP+ session$%Error: no response$%")
        << list;
    // The fake kills its own shell only after its recording lines, so the command line and
    // environment files still exist for the checks that follow.
    QTest::newRow("sensor list, tool killed")
        << QStringLiteral("kill -9 $$\n") << ipmiList(QStringLiteral("623"))
        << QStringLiteral("AgentError$#IPMITool Error: Process ended unexpectedly") << list;
    QTest::newRow("sensor value") << QStringLiteral("cat '%1'\n")
                                         .arg(testData(
                                             QStringLiteral("getipmiparam/supermicro-cpu1-temp-threshold-full.txt")))
                                  << ipmiParam(QStringLiteral("CPU1 Temp")) << QStringLiteral("AgentReply$#0$#29$#")
                                  << cpu1;
    // A sensor that has no reading now gives "na" as a success.
    QTest::newRow("sensor present without a reading now")
        << QStringLiteral("cat '%1'\n").arg(testData(QStringLiteral("getipmiparam/hand-made-no-reading.txt")))
        << ipmiParam(QStringLiteral("CPU1 Temp")) << QStringLiteral("AgentReply$#0$#na$#") << cpu1;
    // Status 1 with "Unable to read sensor" on standard output is still a success with "na", not
    // an error.
    QTest::newRow("sensor the tool cannot read")
        << QStringLiteral(
               "printf 'Locating sensor record...\\n Unable to read sensor: Device Not Present\\n\\n'\nexit 1\n")
        << ipmiParam(QStringLiteral("CPU1 Temp")) << QStringLiteral("AgentReply$#0$#na$#") << cpu1;
    QTest::newRow("sensor value, status 1 with two lines of standard error")
        << twoErrorLines << ipmiParam(QStringLiteral("CPU1 Temp"))
        << QStringLiteral(
               "AgentError$#IPMITool Error: (1) ipmitool -I lanplus -H 127.0.0.1 -p 623 -U admin -P <PW> "
               "sensor get CPU1 Temp: Error: Unable to establish IPMI v2 / RMCP+ session$%Error: no response$%")
        << cpu1;
    // Output that has no reading line gives "0x0".
    QTest::newRow("sensor value, no reading line")
        << QStringLiteral("echo 'Locating sensor record...'\n") << ipmiParam(QStringLiteral("CPU1 Temp"))
        << QStringLiteral("AgentReply$#0$#0x0$#") << cpu1;
    QTest::newRow("sensor value, no output") << QStringLiteral("exit 0\n") << ipmiParam(QStringLiteral("CPU1 Temp"))
                                             << QStringLiteral("AgentReply$#0$#$#") << cpu1;
    // The name starts with a dash but comes after "--", so it reaches ipmitool as the sensor name.
    QTest::newRow("sensor name that looks like an option")
        << QStringLiteral("exit 0\n") << ipmiParam(QStringLiteral("-f/etc/shadow"))
        << QStringLiteral("AgentReply$#0$#$#")
        << ipmitoolArguments({QStringLiteral("sensor"), QStringLiteral("get"), QStringLiteral("-f/etc/shadow")});
}

void TestSensorsDaemon::ipmiFakeTool()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    QFETCH(QStringList, arguments);
    Agent agent;
    agent.writeIni();
    // The fake records what any local user could read of it (its command line) and what only its
    // owner can (its environment).
    agent.addFakeTool(
        QStringLiteral("ipmitool"),
        QStringLiteral("#!/bin/sh\n"
                       "tr '\\000' '\\n' < /proc/$$/cmdline > '%1/ipmitool.cmdline'\n"
                       "printf '%s\\n%s\\n' \"$IPMI_PASSWORD\" \"$IPMITOOL_PASSWORD\" > '%1/ipmitool.env'\n")
                .arg(agent.root()) +
            body);
    QVERIFY(agent.start());
    // The reply passes through withPasswordShown so that its fresh password encoding compares as
    // "<PW>".
    QCOMPARE(withPasswordShown(agent.request(request), Password), reply);

    // /proc/$$/cmdline ends each argument with a NUL, which tr turned into a line feed, so the
    // split ends with one empty string. mid(2, size - 3) drops "/bin/sh", the script path and that
    // empty string: for ["/bin/sh", script, "-I", ..., "sensor", ""] of size n it keeps elements 2
    // to n - 2.
    const QStringList commandLine =
        fileText(agent.root() + QStringLiteral("/ipmitool.cmdline")).split(QLatin1Char('\n'));
    // "/bin/sh", the script, then the arguments.
    QCOMPARE(commandLine.mid(2, commandLine.size() - 3), arguments);
    // No argument holds the password in plain text.
    QVERIFY(!commandLine.join(QLatin1Char(' ')).contains(QLatin1String("S3cret")));
    // Both variables carry the plain password, each followed by the line feed that printf adds.
    QCOMPARE(fileText(agent.root() + QStringLiteral("/ipmitool.env")),
             Password + QLatin1Char('\n') + Password + QLatin1Char('\n'));
}

// Both requests end after the password field and have no port field at all. This differs from the
// empty port above, which still reads as 623.
void TestSensorsDaemon::ipmiShortRequestsDropped()
{
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(QStringLiteral("ipmitool"), QStringLiteral("#!/bin/sh\ntouch '%1/ran'\n").arg(agent.root()));
    QVERIFY(agent.start());
    // staysSilent is expected to see no reply to either request.
    AgentClient client(agent.port());
    client.send("GETIPMILIST#127.0.0.1#lanplus#admin#21%0%0%0");
    QVERIFY(client.staysSilent());
    client.send("GETIPMIPARAM#127.0.0.1#lanplus#admin#21%0%0%0#CPU1 Temp");
    QVERIFY(client.staysSilent());
    // The fake would create "ran" as soon as it started, so the file's absence shows ipmitool
    // never ran.
    QVERIFY(!QFile::exists(agent.root() + QStringLiteral("/ran")));
}

void TestSensorsDaemon::ipmiPasswordNeverInTheLog()
{
    Agent agent;
    agent.writeIni();
    agent.addFakeTool(QStringLiteral("ipmitool"), QStringLiteral("#!/bin/sh\necho 'Error: no response' >&2\nexit 1\n"));
    QVERIFY(agent.start({QString::number(agent.port()), QStringLiteral("true")}));
    const QByteArray request = ipmiParam(QStringLiteral("CPU1 Temp"));
    // The fake fails with status 1, so the request takes the error path, whose text the log must
    // also mask.
    QVERIFY(agent.request(request).startsWith(QLatin1String("AgentError$#IPMITool Error: (1) ipmitool ")));

    const QString log = agent.log();
    QVERIFY2(log.contains(QLatin1String("(GETIPMIPARAM) (void GETIPMIPARAM_Worker::process()) (workers/getipmiparam-")),
             qPrintable(log));
    // Each log line that names the password shows "***" in its place: the raw field here, then the
    // decoded one, the request echo and the error message.
    QVERIFY2(log.contains(QLatin1String("): Raw password: ***\n")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("): decodePassword: ***\n")), qPrintable(log));
    // The echoed request has the encoded field masked and the default port 623 after the sensor
    // name.
    QVERIFY2(log.contains(QLatin1String("#lanplus#admin#***#CPU1 Temp#623")), qPrintable(log));
    // The tool's standard error is logged as it came, with real line feeds.
    QVERIFY2(log.contains(QLatin1String("The result of executing command error:\nError: no response\n")),
             qPrintable(log));
    // In the log the error message has "-P ***", where the reply to the client has a fresh
    // encoding.
    QVERIFY2(log.contains(QLatin1String("): errorMessage: IPMITool Error: (1) ipmitool -I lanplus -H 127.0.0.1 -p 623 "
                                        "-U admin -P *** sensor get CPU1 Temp: Error: no response$%\n")),
             qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("S3cret")), qPrintable(log));
    // Index 4 of the request split at '#' is the encoded password field (command, host, interface,
    // user, password). Neither the plain form nor the encoded form may appear anywhere in the log.
    const QString encodedField = QString::fromUtf8(request.split('#').at(4));
    QVERIFY2(!log.contains(encodedField), qPrintable(log));
}

void TestSensorsDaemon::ipmitoolOfThisHost()
{
    // Any of these device nodes points to a local controller that could answer, and then the
    // expected failures would not happen.
    for (const char* device : {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"})
        if (QFile::exists(QLatin1String(device)))
            QSKIP("this host has a management controller");
    // A loopback port where nothing answers: ipmitool gives up on the session after its own retries,
    // well inside the agent's 60 s.
    const quint16 silentPort = freeLoopbackPort();
    // The check stops the test before a port of 0 reaches the command lines.
    QVERIFY(silentPort > 0);
    // The remote run uses lanplus to the silent port. The password is not among these words, since
    // it travels in the environment with -E.
    const QStringList remote = {QStringLiteral("-I"),        QStringLiteral("lanplus"), QStringLiteral("-H"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("-p"),      QString::number(silentPort),
                                QStringLiteral("-U"),        QStringLiteral("admin")};
    // The local run uses the open interface, with host, port and user given as in the agent's
    // request.
    const QStringList local = {QStringLiteral("-I"),        QStringLiteral("open"), QStringLiteral("-H"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("-p"),   QStringLiteral("623"),
                               QStringLiteral("-U"),        QStringLiteral("admin")};

    // The tool run directly with the same arguments, at the same time as through the agent.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables are set, as ipmiFakeTool shows the agent does, so the direct runs match the
    // agent's runs.
    environment.insert(QStringLiteral("IPMI_PASSWORD"), Password);
    environment.insert(QStringLiteral("IPMITOOL_PASSWORD"), Password);
    QProcess remoteDirect;
    QProcess localDirect;
    for (QProcess* process : {&remoteDirect, &localDirect})
        process->setProcessEnvironment(environment);
    // Both direct runs start before the agent requests, so they and the agent's runs wait on their
    // timeouts side by side rather than one after another.
    remoteDirect.start(QStringLiteral("ipmitool"),
                       remote + QStringList{QStringLiteral("-E"), QStringLiteral("--"), QStringLiteral("sensor")});
    localDirect.start(QStringLiteral("ipmitool"),
                      local + QStringList{QStringLiteral("-E"), QStringLiteral("--"), QStringLiteral("sensor"),
                                          QStringLiteral("get"), QStringLiteral("CPU1 Temp")});

    Agent agent;
    agent.writeIni();
    QVERIFY(agent.start());
    AgentClient listClient(agent.port());
    AgentClient paramClient(agent.port());
    // Two clients let the two requests run at once, and each reply is read on its own.
    listClient.send(QStringLiteral("GETIPMILIST#127.0.0.1#lanplus#admin#%1#%2")
                        .arg(passwordToRequest(Password), QString::number(silentPort))
                        .toUtf8());
    paramClient.send(
        QStringLiteral("GETIPMIPARAM#127.0.0.1#open#admin#%1#CPU1 Temp#623").arg(passwordToRequest(Password)).toUtf8());

    // No management controller: the open interface finds no device, the remote one no session.
    const DirectRun localRun = runDirectly(localDirect, 65000);
    // Without a controller each direct run must fail with a positive status. The message shows the
    // tool's standard error.
    QVERIFY2(localRun.status > 0, localRun.errorOutput.constData());
    QVERIFY2(!localRun.errorOutput.contains("password"), localRun.errorOutput.constData());
    // The agent's error must match the direct run exactly: its status, the words of local with "-P
    // <PW>" inserted before the command, and the same standard error flattened. The reply is read
    // after the direct run ended, with the same 65 s limit.
    QCOMPARE(withPasswordShown(paramClient.reply(65000), Password),
             QStringLiteral("AgentError$#IPMITool Error: (%1) ipmitool %2 -P <PW> sensor get CPU1 Temp: %3")
                 .arg(localRun.status)
                 .arg(local.join(QLatin1Char(' ')), flattened(localRun.errorOutput)));

    const DirectRun remoteRun = runDirectly(remoteDirect, 65000);
    QVERIFY2(remoteRun.status > 0, remoteRun.errorOutput.constData());
    // The same check for the list request on the silent port, whose command is only "sensor".
    QCOMPARE(withPasswordShown(listClient.reply(65000), Password),
             QStringLiteral("AgentError$#IPMITool Error: (%1) ipmitool %2 -P <PW> sensor: %3")
                 .arg(remoteRun.status)
                 .arg(remote.join(QLatin1Char(' ')), flattened(remoteRun.errorOutput)));
}

QTEST_GUILESS_MAIN(TestSensorsDaemon)
#include "tst_sensors_daemon.moc"
