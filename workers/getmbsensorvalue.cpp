#include "workers/getmbsensorvalue.h"

#include "workers/sensorsoutput.h"

#include <QStringList>

// sensors -A -u, looked up with "coretemp-isa-0000\Core 0:temp2_input":
//   coretemp-isa-0000          the chip
//   Core 0:                    the label
//     temp2_input: 42.000      the reading: 42.000
//   Core 1:                    the next label ends the search
QString findSensorValue(const QString& output, const QString& sensor)
{
    const QStringList path = sensor.split(QLatin1Char('\\'), Qt::KeepEmptyParts);
    const QStringList feature = path.value(1).split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (path.size() < 2 || feature.size() < 2)
        return QString();
    const QString chip = path.at(0).trimmed();
    const QString label = feature.at(0).trimmed();
    const QString subFeature = feature.at(1).trimmed();

    bool chipExpected = true;
    bool chipFound = false;
    bool labelFound = false;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& rawLine : lines) {
        const SensorsLine line = readSensorsLine(rawLine);
        if (line.kind == SensorsLine::Empty) {
            if (chipFound)
                break;  // the block of the chip has ended
            chipExpected = true;
        } else if (chipExpected) {
            chipFound = line.text == chip;
            chipExpected = false;
        } else if (!chipFound) {
            continue;
        } else if (line.kind == SensorsLine::Label) {
            if (labelFound)
                break;  // the readings of the label have ended
            labelFound = line.label.trimmed().compare(label, Qt::CaseInsensitive) == 0;
        } else if (line.kind == SensorsLine::Reading && labelFound && line.name == subFeature) {
            return line.value;
        }
    }
    return QString();
}

GETMBSENSORVALUE_Worker::GETMBSENSORVALUE_Worker(QTcpSocket* socket, const QString& sensor)
    : QObject(nullptr), socket(socket), sensor(sensor)
{
}

void GETMBSENSORVALUE_Worker::process()
{
    error.clear();
    QString sensorValue;
    getSensorValue(sensor, sensorValue);
    emit finished(socket, sensorValue, code, error);
}

void GETMBSENSORVALUE_Worker::getSensorValue(const QString& sensor, QString& sensorValue)
{
    QString output;
    if (!runSensors(this, LOG_PLACE("GETMBSENSORVALUE", "workers/getmbsensorvalue"), code, error, output))
        return;
    sensorValue = findSensorValue(output, sensor);
}

void GETMBSENSORVALUE_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
