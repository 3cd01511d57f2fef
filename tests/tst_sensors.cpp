// The readers behind GETMBSENSORSTREE, GETMBSENSORVALUE, GETIPMILIST and GETIPMIPARAM over recorded
// tool output, and the IPMI password form of requests.
#include "fixtures.h"

#include "general.h"
#include "tcpserver.h"
#include "workers/getipmilist.h"
#include "workers/getipmiparam.h"
#include "workers/getmbsensorstree.h"
#include "workers/getmbsensorvalue.h"
#include "workers/ipmitoolrun.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {

// The tree of one chip whose readings are given as label, name, value.
QString hardware(const QString& chip, const QStringList& readings)
{
    QString sensors;
    for (int i = 0; i + 2 < readings.size(); i += 3)
        sensors += QStringLiteral("<Sensor><SensorType>%1</SensorType><SensorName>%2</SensorName>"
                                  "<SensorValue>%3</SensorValue></Sensor>")
                       .arg(readings.at(i), readings.at(i + 1), readings.at(i + 2));
    return QStringLiteral("<Hardware><HardwareType>HardwareTypeText</HardwareType><HardwareName>%1</HardwareName>%2"
                          "</Hardware>")
        .arg(chip,
             sensors.isEmpty() ? QStringLiteral("<Sensors/>") : QStringLiteral("<Sensors>%1</Sensors>").arg(sensors));
}

QString computer(const QString& hardwareElements)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Computer>%1</Computer>").arg(hardwareElements);
}

QStringList numbers(const QString& encoded)
{
    return encoded.split(QLatin1Char('#'));
}

// The salt is the 16 numbers after the length.
QStringList salt(const QString& encoded)
{
    return numbers(encoded).mid(4, 16);
}

// "admin" with the salt 10, 20, ... 160, as the console builds it.
const QString AdminWithKnownSalt =
    QStringLiteral("25#0#0#0#10#20#30#40#50#60#70#80#90#100#110#120#130#140#150#160#118#26#183#195#2");

} // namespace

class TestSensors : public QObject
{
    Q_OBJECT
private slots:
    void buildSensorsTree_data();
    void buildSensorsTree();
    void findSensorValue_data();
    void findSensorValue();
    void parseSensors_data();
    void parseSensors();
    void parseSensorValue_data();
    void parseSensorValue();
    void ipmitoolExitErrorShowsNoPassword();

    void encode128Form();
    void encode128SaltAvoidsZeroAnd255();
    void encode128SaltsDifferPerUse();
    void decode128_data();
    void decode128();
    void codecRoundTrip_data();
    void codecRoundTrip();
    void requestLogMasksIpmiPassword_data();
    void requestLogMasksIpmiPassword();
};

void TestSensors::buildSensorsTree_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("tree");

    const QString dir = QStringLiteral("getmbsensorstree/");
    for (const char* name :
         {"raw-Au-two-coretemp-power-meter-atk0110", "raw-u-coretemp-acpitz-nouveau-with-adapter-lines",
          "hand-made-it87-faulted-sensor-numbering-gaps-write-only"}) {
        QTest::newRow(name) << fixture(dir + QLatin1String(name) + QStringLiteral(".txt"))
                            << fixture(dir + QLatin1String(name) + QStringLiteral(".xml")).trimmed();
    }
    QTest::newRow("several empty lines between chips give no empty chip")
        << QStringLiteral("a-isa-0000\nfan1:\n  fan1_input: 1200.000\n  fan1_min: 0.000\n\n\n\nb-isa-0000\nin0:\n"
                          "  in0_input: 1.000\n\n")
        << computer(hardware(QStringLiteral("a-isa-0000"),
                             {QStringLiteral("fan1"), QStringLiteral("fan1_input"), QStringLiteral("1200.000"),
                              QStringLiteral("fan1"), QStringLiteral("fan1_min"), QStringLiteral("0.000")}) +
                    hardware(QStringLiteral("b-isa-0000"),
                             {QStringLiteral("in0"), QStringLiteral("in0_input"), QStringLiteral("1.000")}));
    QTest::newRow("chip with a label but no readings")
        << QStringLiteral("a-isa-0000\ntemp1:\n") << computer(hardware(QStringLiteral("a-isa-0000"), {}));
    QTest::newRow("markup characters in a chip name")
        << QStringLiteral("a&b<c>\"d\ntemp1:\n  temp1_input: 1.000\n")
        << computer(hardware(QStringLiteral("a&amp;b&lt;c>\"d"),
                             {QStringLiteral("temp1"), QStringLiteral("temp1_input"), QStringLiteral("1.000")}));
    QTest::newRow("indented line without a colon gives no reading")
        << QStringLiteral("a-isa-0000\ntemp1:\n  garbage\n  temp1_input: 1.000\n")
        << computer(hardware(QStringLiteral("a-isa-0000"),
                             {QStringLiteral("temp1"), QStringLiteral("temp1_input"), QStringLiteral("1.000")}));
    QTest::newRow("value ends at a second colon")
        << QStringLiteral("a-isa-0000\ntemp1:\n  temp1_input : 1:2\n")
        << computer(hardware(QStringLiteral("a-isa-0000"),
                             {QStringLiteral("temp1"), QStringLiteral("temp1_input"), QStringLiteral("1")}));
    QTest::newRow("reading before any label of its chip takes no label of the chip before")
        << QStringLiteral("a-isa-0000\ntemp1:\n  temp1_input: 1.000\n\nb-isa-0000\n  in0_input: 2.000\n")
        << computer(hardware(QStringLiteral("a-isa-0000"),
                             {QStringLiteral("temp1"), QStringLiteral("temp1_input"), QStringLiteral("1.000")}) +
                    hardware(QStringLiteral("b-isa-0000"),
                             {QString(), QStringLiteral("in0_input"), QStringLiteral("2.000")}));
    QTest::newRow("lines ending in carriage returns")
        << QStringLiteral("a-isa-0000\r\ntemp1:\r\n  temp1_input: 1.000\r\n")
        << computer(hardware(QStringLiteral("a-isa-0000"),
                             {QStringLiteral("temp1"), QStringLiteral("temp1_input"), QStringLiteral("1.000")}));
    QTest::newRow("a line feed alone") << QStringLiteral("\n")
                                       << computer(QString()).replace(QStringLiteral("<Computer></Computer>"),
                                                                      QStringLiteral("<Computer/>"));
    QTest::newRow("no output, no tree") << QString() << QString();
}

void TestSensors::buildSensorsTree()
{
    QFETCH(QString, output);
    QFETCH(QString, tree);
    const QString built = ::buildSensorsTree(output);
    QCOMPARE(built, tree);
    if (!built.isEmpty()) {
        QString problem;
        QVERIFY2(QDomDocument().setContent(built, &problem), qPrintable(problem));
    }
}

void TestSensors::findSensorValue_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("value");

    const QString twoSockets = fixture(QStringLiteral("getmbsensorstree/raw-Au-two-coretemp-power-meter-atk0110.txt"));
    const QString adapters =
        fixture(QStringLiteral("getmbsensorstree/raw-u-coretemp-acpitz-nouveau-with-adapter-lines.txt"));
    const QString faulted =
        fixture(QStringLiteral("getmbsensorstree/hand-made-it87-faulted-sensor-numbering-gaps-write-only.txt"));

    QTest::newRow("core of the first socket")
        << twoSockets << QStringLiteral("coretemp-isa-0000\\Core 0:temp2_input") << QStringLiteral("75.000");
    QTest::newRow("same label on the second socket")
        << twoSockets << QStringLiteral("coretemp-isa-0001\\Core 0:temp2_input") << QStringLiteral("66.000");
    QTest::newRow("label compared without regard to case")
        << twoSockets << QStringLiteral("coretemp-isa-0000\\core 0:temp2_input") << QStringLiteral("75.000");
    QTest::newRow("chip compared exactly")
        << twoSockets << QStringLiteral("Coretemp-isa-0000\\Core 0:temp2_input") << QString();
    QTest::newRow("sub-feature compared exactly")
        << twoSockets << QStringLiteral("coretemp-isa-0000\\Core 0:TEMP2_INPUT") << QString();
    QTest::newRow("blanks around the three parts")
        << twoSockets << QStringLiteral(" coretemp-isa-0000 \\ Core 0 : temp2_input ") << QStringLiteral("75.000");
    QTest::newRow("sub-feature of a later label is not under an earlier one")
        << twoSockets << QStringLiteral("coretemp-isa-0000\\Core 0:temp3_input") << QString();
    QTest::newRow("last reading of the last chip")
        << twoSockets << QStringLiteral("atk0110-acpi-0\\+3.3 Voltage:in1_max") << QStringLiteral("3.630");
    QTest::newRow("label that begins with a blank")
        << twoSockets << QStringLiteral("atk0110-acpi-0\\+3.3 Voltage:in1_input") << QStringLiteral("3.360");
    QTest::newRow("readings after a label beginning with a blank are not the label's before it")
        << twoSockets << QStringLiteral("atk0110-acpi-0\\Vcore Voltage:in1_input") << QString();
    QTest::newRow("chip followed by an adapter line")
        << adapters << QStringLiteral("nouveau-pci-0100\\temp1:temp1_max") << QStringLiteral("95.000");
    QTest::newRow("chip in the middle, after an adapter line")
        << adapters << QStringLiteral("acpitz-acpi-0\\temp2:temp2_crit") << QStringLiteral("119.000");
    QTest::newRow("faulted sensor has no input")
        << faulted << QStringLiteral("it8728-isa-0a30\\temp3:temp3_input") << QString();
    QTest::newRow("faulted sensor's fault flag")
        << faulted << QStringLiteral("it8728-isa-0a30\\temp3:temp3_fault") << QStringLiteral("1.000");
    QTest::newRow("reading after a write-only line of its label")
        << faulted << QStringLiteral("it8728-isa-0a30\\intrusion0:intrusion0_alarm") << QStringLiteral("1.000");
    QTest::newRow("only the first chip of a name is searched")
        << QStringLiteral("a-isa-0000\ntemp1:\n  temp1_input: 1.000\n\na-isa-0000\ntemp1:\n  temp1_input: 2.000\n"
                          "temp2:\n  temp2_input: 3.000\n")
        << QStringLiteral("a-isa-0000\\temp2:temp2_input") << QString();
    QTest::newRow("first chip of a name wins")
        << QStringLiteral("a-isa-0000\ntemp1:\n  temp1_input: 1.000\n\na-isa-0000\ntemp1:\n  temp1_input: 2.000\n")
        << QStringLiteral("a-isa-0000\\temp1:temp1_input") << QStringLiteral("1.000");
    QTest::newRow("only the first label of a name is searched")
        << QStringLiteral("a-isa-0000\ntemp1:\n  temp1_input: 1.000\ntemp1:\n  temp1_max: 2.000\n")
        << QStringLiteral("a-isa-0000\\temp1:temp1_max") << QString();
    QTest::newRow("identifier without a backslash")
        << twoSockets << QStringLiteral("coretemp-isa-0000 Core 0:temp2_input") << QString();
    QTest::newRow("identifier without a colon")
        << twoSockets << QStringLiteral("coretemp-isa-0000\\Core 0 temp2_input") << QString();
    QTest::newRow("empty identifier") << twoSockets << QString() << QString();
    QTest::newRow("empty output") << QString() << QStringLiteral("coretemp-isa-0000\\Core 0:temp2_input") << QString();
}

void TestSensors::findSensorValue()
{
    QFETCH(QString, output);
    QFETCH(QString, sensor);
    QFETCH(QString, value);
    QCOMPARE(::findSensorValue(output, sensor), value);
}

void TestSensors::parseSensors_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("entries");

    for (const char* name : {"supermicro-sensor-list-nr-status-negative-thresholds-trailing-spaces",
                             "hand-made-units-wider-than-column-discrete-0x0180"}) {
        const QString base = QStringLiteral("getipmilist/") + QLatin1String(name);
        QTest::newRow(name) << fixture(base + QStringLiteral(".txt"))
                            << fixture(base + QStringLiteral(".expected")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTest::newRow("padded columns trimmed, no blanks around the commas")
        << QStringLiteral("CPU1 Temp        | 29.000     | degrees C  | ok    | 0.000     \n")
        << QStringList{QStringLiteral("CPU1 Temp,29.000,degrees C")};
    QTest::newRow("comma and tab in a name are sent as they are")
        << QStringLiteral("PSU 1,\tIn  | 230.000    | Volts      | ok\n")
        << QStringList{QStringLiteral("PSU 1,\tIn,230.000,Volts")};
    QTest::newRow("two columns skipped") << QStringLiteral("FAN4             | na         \n") << QStringList();
    QTest::newRow("no table") << QStringLiteral("Error: Unable to establish IPMI v2 / RMCP+ session\n")
                              << QStringList();
    QTest::newRow("no output") << QString() << QStringList();
}

void TestSensors::parseSensors()
{
    QFETCH(QString, output);
    QFETCH(QStringList, entries);
    QCOMPARE(GETIPMILIST_Worker::parseSensors(output), entries);
}

void TestSensors::parseSensorValue_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("value");

    QTest::newRow("whole degrees with a tolerance")
        << fixture(QStringLiteral("getipmiparam/supermicro-cpu1-temp-threshold-full.txt")) << QStringLiteral("29");
    QTest::newRow("present but no reading now")
        << fixture(QStringLiteral("getipmiparam/hand-made-no-reading.txt")) << QStringLiteral("na");
    QTest::newRow("45 degrees") << QStringLiteral(" Sensor Reading        : 45 (+/- 0) degrees C\n")
                                << QStringLiteral("45");
    QTest::newRow("decimal without trailing zeros")
        << QStringLiteral(" Sensor Reading        : 1.300 (+/- 0.010) Volts\n") << QStringLiteral("1.3");
    QTest::newRow("decimal that is a whole number")
        << QStringLiteral(" Sensor Reading        : 45.000 (+/- 0) degrees C\n") << QStringLiteral("45");
    QTest::newRow("negative decimal") << QStringLiteral(" Sensor Reading        : -4.500 (+/- 0) degrees C\n")
                                      << QStringLiteral("-4.5");
    QTest::newRow("discrete state") << QStringLiteral(" Sensor Reading        : 0h\n") << QStringLiteral("0h");
    QTest::newRow("word with dots that is no number")
        << QStringLiteral(" Sensor Reading        : 1.2.3 Volts\n") << QStringLiteral("1.2.3");
    QTest::newRow("empty reading, a later one counts")
        << QStringLiteral(" Sensor Reading        : \n Sensor Reading        : 7 RPM\n") << QStringLiteral("7");
    QTest::newRow("key compared exactly")
        << QStringLiteral(" sensor reading        : 45 (+/- 0) degrees C\n") << QStringLiteral("0x0");
    QTest::newRow("unreadable sensor has no reading line")
        << QStringLiteral("Locating sensor record...\nSensor ID              : P1-DIMMA2 Temp (0xb4)\n"
                          " Unable to read sensor: Device Not Present\n\n")
        << QStringLiteral("0x0");
    QTest::newRow("no output") << QString() << QStringLiteral("0x0");
}

void TestSensors::parseSensorValue()
{
    QFETCH(QString, output);
    QFETCH(QString, value);
    QCOMPARE(GETIPMIPARAM_Worker::parseSensorValue(output), value);
}

void TestSensors::ipmitoolExitErrorShowsNoPassword()
{
    const IpmiTarget target{QStringLiteral("127.0.0.1"), QStringLiteral("lanplus"), QStringLiteral("admin"),
                            QStringLiteral("s3cret"), 623};
    const QString error =
        ipmitoolExitError(1, target, {QStringLiteral("sensor"), QStringLiteral("get"), QStringLiteral("CPU1 Temp")},
                          "Error: one\nError: two\n");
    static const QRegularExpression shape(
        QStringLiteral("^IPMITool Error: \\(1\\) ipmitool -I lanplus -H 127\\.0\\.0\\.1 -p 623 -U admin -P ([0-9%]+) "
                       "sensor get CPU1 Temp: Error: one\\$%Error: two\\$%$"));
    const QRegularExpressionMatch match = shape.match(error);
    QVERIFY2(match.hasMatch(), qPrintable(error));
    QString shown = match.captured(1);
    QCOMPARE(passwordFromRequest(shown), QStringLiteral("s3cret"));
    QVERIFY(!error.contains(QLatin1String("s3cret")));

    // Nothing on standard error: nothing after ": ".
    QVERIFY(QRegularExpression(
                QStringLiteral("^IPMITool Error: \\(2\\) ipmitool -I lanplus -H 127\\.0\\.0\\.1 -p 623 -U admin "
                               "-P [0-9%]+ sensor: $"))
                .match(ipmitoolExitError(2, target, {QStringLiteral("sensor")}, QByteArray()))
                .hasMatch());
}

void TestSensors::encode128Form()
{
    const QStringList one = numbers(encode128(QStringLiteral("x")));
    QCOMPARE(one.size(), 21);
    QCOMPARE(one.mid(0, 4),
             (QStringList{QStringLiteral("21"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    for (const QString& number : one)
        QVERIFY2(QRegularExpression(QStringLiteral("^(0|[1-9][0-9]*)$")).match(number).hasMatch() &&
                     number.toUInt() <= 255,
                 qPrintable(number));

    // 300 characters: the length takes two bytes.
    QCOMPARE(numbers(encode128(QString(300, QLatin1Char('a')))).mid(0, 4),
             (QStringList{QStringLiteral("64"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
    QCOMPARE(encode128(QString()), QString());
    QCOMPARE(encode128(QStringLiteral("")), QString());
}

void TestSensors::encode128SaltAvoidsZeroAnd255()
{
    for (int i = 0; i < 200; ++i) {
        for (const QString& number : salt(encode128(QStringLiteral("pw")))) {
            const uint value = number.toUInt();
            QVERIFY2(value >= 1 && value <= 254, qPrintable(number));
        }
    }
}

void TestSensors::encode128SaltsDifferPerUse()
{
    // Two in one thread, and one in each of two fresh threads: every worker runs on a thread of
    // its own, and none may repeat another's salt.
    const QString first = encode128(QStringLiteral("same"));
    const QString second = encode128(QStringLiteral("same"));
    QVERIFY(salt(first) != salt(second));

    QString inThread[2];
    for (QString& encoded : inThread) {
        QThread* thread = QThread::create([&encoded] { encoded = encode128(QStringLiteral("same")); });
        thread->start();
        QVERIFY(thread->wait(5000));
        delete thread;
    }
    QVERIFY(salt(inThread[0]) != salt(inThread[1]));
    QCOMPARE(::decode128(inThread[0]), QStringLiteral("same"));
    QCOMPARE(::decode128(inThread[1]), QStringLiteral("same"));
}

void TestSensors::decode128_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("password");

    const QString twenty = QStringLiteral("25#0#0#0#10#20#30#40#50#60#70#80#90#100#110#120#130#140#150#160");
    QTest::newRow("the console's form with a known salt") << AdminWithKnownSalt << QStringLiteral("admin");
    QTest::newRow("longer than the key, with # and % in it")
        << QStringLiteral("41#0#0#0#10#20#30#40#50#60#70#80#90#100#110#120#130#140#150#160#71#62#169#217#79#187#79#133#"
                          "53#210#226#67#211#156#119#210#116#22#187#216#31")
        << QStringLiteral("P@ss#w0rd%is-17-chars");
    QTest::newRow("Latin-1 characters")
        << QStringLiteral("23#0#0#0#10#20#30#40#50#60#70#80#90#100#110#120#130#140#150#160#254#10#51")
        << QStringLiteral("\u00e9t\u00e9");
    QTest::newRow("length header ignored")
        << QString(AdminWithKnownSalt).replace(0, 9, QStringLiteral("99#7#255#1#")) << QStringLiteral("admin");
    QTest::newRow("blanks around numbers")
        << QString(AdminWithKnownSalt).replace(QStringLiteral("#"), QStringLiteral(" # ")) << QStringLiteral("admin");
    QTest::newRow("doubled, leading and trailing #")
        << QStringLiteral("#") + QString(AdminWithKnownSalt).replace(QStringLiteral("#"), QStringLiteral("##")) +
               QStringLiteral("#")
        << QStringLiteral("admin");
    // key[0] = 10 XOR 0x1d = 23; key[1] = 20 XOR 0x6a = 126.
    QTest::newRow("part that is no number decodes as 0")
        << twenty + QStringLiteral("#x#-1") << QStringLiteral("\u0017~");
    QTest::newRow("number above 255 keeps its low byte")
        << twenty + QStringLiteral("#") + QString::number(256 + 118) << QStringLiteral("a");
    QTest::newRow("exactly 20 numbers") << twenty << QString();
    QTest::newRow("# alone") << QStringLiteral("#") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestSensors::decode128()
{
    QFETCH(QString, encoded);
    QFETCH(QString, password);
    QCOMPARE(::decode128(encoded), password);
}

void TestSensors::codecRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("one character") << QStringLiteral("x") << QStringLiteral("x");
    QTest::newRow("longer than the key") << QStringLiteral("correct horse battery staple")
                                         << QStringLiteral("correct horse battery staple");
    QTest::newRow("request separators") << QStringLiteral("a#b%c$#d") << QStringLiteral("a#b%c$#d");
    QString latin1;
    for (ushort code = 0; code <= 0xFF; ++code)
        latin1 += QChar(code);
    QTest::newRow("every Latin-1 code") << latin1 << latin1;
    QTest::newRow("character above U+00FF keeps its low byte") << QStringLiteral("\u0431") << QStringLiteral("\u0031");
}

void TestSensors::codecRoundTrip()
{
    QFETCH(QString, password);
    QFETCH(QString, decoded);
    QCOMPARE(::decode128(encode128(password)), decoded);
    // As a request carries it.
    QString field = passwordToRequest(password);
    QVERIFY(!field.contains(QLatin1Char('#')));
    QCOMPARE(passwordFromRequest(field), decoded);
}

void TestSensors::requestLogMasksIpmiPassword_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("logged");

    QTest::newRow("sensor list") << QByteArray("GETIPMILIST#10.0.0.9#lanplus#admin#21%0%0%0%9#623")
                                 << QStringLiteral("GETIPMILIST#10.0.0.9#lanplus#admin#***#623");
    QTest::newRow("sensor value behind CHKPASS")
        << QByteArray("CHKPASS#pw#GETIPMIPARAM#10.0.0.9#lanplus#admin#21%0%0%0%9#CPU1 Temp#623")
        << QStringLiteral("CHKPASS#***#GETIPMIPARAM#10.0.0.9#lanplus#admin#***#CPU1 Temp#623");
    QTest::newRow("no password field yet")
        << QByteArray("GETIPMILIST#10.0.0.9#lanplus#admin") << QStringLiteral("GETIPMILIST#10.0.0.9#lanplus#admin");
    QTest::newRow("empty password stays empty")
        << QByteArray("GETIPMILIST#h#lan#u##623") << QStringLiteral("GETIPMILIST#h#lan#u##623");
}

void TestSensors::requestLogMasksIpmiPassword()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, logged);
    QCOMPARE(requestLogText(request), logged);
}

QTEST_GUILESS_MAIN(TestSensors)
#include "tst_sensors.moc"
