#include "workers/getmbsensorstree.h"

#include "workers/sensorsoutput.h"

#include <QDomDocument>
#include <QStringList>

namespace {

// The text without the characters that XML cannot carry (control characters other than tab and
// carriage return, U+FFFE, U+FFFF, unpaired surrogates): one of them in a label would make the
// console's XML reader reject the whole tree.
QString xmlText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
            continue;
        }
        const ushort unit = c.unicode();
        const bool control = unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D;
        if (!control && unit != 0xFFFE && unit != 0xFFFF && !c.isSurrogate())
            clean += c;
    }
    return clean;
}

QDomElement textElement(QDomDocument& document, const QString& name, const QString& text)
{
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(xmlText(text)));
    return element;
}

} // namespace

// sensors -A -u
//   coretemp-isa-0000
//   Core 0:
//     temp2_input: 42.000
//     temp2_max: 82.000
//
//   atk0110-acpi-0
//    +3.3 Voltage:
//     in1_input: 3.360
// gives, on one line,
//   <?xml version="1.0" encoding="utf-8"?><Computer><Hardware><HardwareType>HardwareTypeText</HardwareType>
//   <HardwareName>coretemp-isa-0000</HardwareName><Sensors><Sensor><SensorType>Core 0</SensorType>
//   <SensorName>temp2_input</SensorName><SensorValue>42.000</SensorValue></Sensor>...</Sensors></Hardware>
//   ...</Computer>
QString buildSensorsTree(const QString& output)
{
    if (output.isEmpty())
        return QString();
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement computer = document.createElement(QStringLiteral("Computer"));
    document.appendChild(computer);

    bool newChip = true;
    QDomElement sensors;
    QString label;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& rawLine : lines) {
        const SensorsLine line = readSensorsLine(rawLine);
        if (line.kind == SensorsLine::Empty) {
            newChip = true;
        } else if (newChip) {
            QDomElement hardware = document.createElement(QStringLiteral("Hardware"));
            hardware.appendChild(
                textElement(document, QStringLiteral("HardwareType"), QStringLiteral("HardwareTypeText")));
            hardware.appendChild(textElement(document, QStringLiteral("HardwareName"), line.text));
            sensors = document.createElement(QStringLiteral("Sensors"));
            hardware.appendChild(sensors);
            computer.appendChild(hardware);
            // A chip's readings never belong to the previous chip's last label.
            label.clear();
            newChip = false;
        } else if (line.kind == SensorsLine::Label) {
            label = line.label;
        } else if (line.kind == SensorsLine::Reading) {
            QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
            sensor.appendChild(textElement(document, QStringLiteral("SensorType"), label));
            sensor.appendChild(textElement(document, QStringLiteral("SensorName"), line.name));
            sensor.appendChild(textElement(document, QStringLiteral("SensorValue"), line.value));
            sensors.appendChild(sensor);
        }
    }
    // Without indentation the elements follow each other; only the processing instruction still
    // ends in a line feed.
    return document.toString(-1).remove(QLatin1Char('\n'));
}

GETMBSENSORSTREE_Worker::GETMBSENSORSTREE_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETMBSENSORSTREE_Worker::process()
{
    error.clear();
    sensorsTree.clear();
    getSensorsTree(sensorsTree);
    emit finished(socket, sensorsTree, code, error);
}

void GETMBSENSORSTREE_Worker::getSensorsTree(QString& tree)
{
    QString output;
    if (!runSensors(this, LOG_PLACE("GETMBSENSORSTREE", "workers/getmbsensorstree"), code, error, output))
        return;
    tree = buildSensorsTree(output);
}

void GETMBSENSORSTREE_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
