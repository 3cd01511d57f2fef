#include "workers/getsmartparam.h"

#include "general.h"
#include "workers/smartreport.h"
#include "workers/toolrunner.h"

namespace {

QString rawNumber(const QString& text)
{
    return QString::number(getNumberFromRawString(text));
}

QString nvmeFieldName(const QString& attribute)
{
    if (attribute == QLatin1String("critical_warning"))
        return QStringLiteral("Critical Warning");
    if (attribute == QLatin1String("percentage_used"))
        return QStringLiteral("Percentage Used");
    if (attribute.isEmpty())
        return QStringLiteral("Temperature");
    return attribute;
}

} // namespace

// smartctl -a, ATA (the comparison with the requested ID is textual: "05" finds no row):
//   190 Airflow_Temperature_Cel 0x0022   073   060   000    Old_age   Always       -       27 (Lifetime Min/Max 27/28)
//   194 Temperature_Celsius     0x0022   074   059   000    Old_age   Always       -       26 (Lifetime Min/Max 26/28)
// NVMe:
//   Temperature:                        49 Celsius
//   Percentage Used:                    0%
// The walk ends at the first row by which both the requested row and a temperature row were seen.
SmartParam parseSmartParam(const QString& report, const QString& attribute)
{
    SmartParam result;
    result.attribute = attribute;
    if (report.isEmpty())
        return result;
    result.currentTemperature = QStringLiteral("0");
    bool valueFound = false;
    bool temperatureFound = false;
    walkSmartTable(report, [&](const SmartTableRow& row) {
        const QStringList& fields = row.fields;
        QString temperature;
        if (row.nvme) {
            result.attribute = nvmeFieldName(attribute);
            if (fields.size() < 2)
                return true;
            if (fields.at(0) == result.attribute)
                result.attributeValue = QStringLiteral("0$%0$%0$%") + rawNumber(fields.at(1));
            if (fields.at(0) == QLatin1String("Temperature"))
                temperature = rawNumber(fields.at(1));
        } else {
            if (fields.size() <= row.rawColumn)
                return true;
            if (fields.at(0) == attribute)
                result.attributeValue = rawNumber(fields.at(0)) + sTextTab + rawNumber(fields.at(row.valueColumn)) +
                                        sTextTab + rawNumber(fields.at(row.thresholdColumn)) + sTextTab +
                                        rawNumber(fields.at(row.rawColumn));
            if (fields.at(0) == QLatin1String("194") || fields.at(0) == QLatin1String("190"))
                temperature = rawNumber(fields.at(row.rawColumn));
        }
        if (fields.at(0) == result.attribute) {
            if (temperatureFound)
                return false;
            valueFound = true;
        }
        if (!temperature.isNull()) {
            result.currentTemperature = temperature;
            if (valueFound)
                return false;
            temperatureFound = true;
        }
        return true;
    });
    return result;
}

GETSMARTPARAM_Worker::GETSMARTPARAM_Worker(QTcpSocket* socket, const QString& device, const QString& attribute)
    : QObject(nullptr), socket(socket), device(device), attribute(attribute)
{
}

void GETSMARTPARAM_Worker::process()
{
    QString attributeValue;
    QString currentTemperature;
    getSmartAttrValue(device, attribute, attributeValue, currentTemperature);
    emit finished(socket, currentTemperature, attributeValue, code, error);
}

void GETSMARTPARAM_Worker::getSmartAttrValue(const QString& device, const QString& attribute, QString& attributeValue,
                                             QString& currentTemperature)
{
    QString report;
    if (!readSmartctlReport(this, device, LOG_PLACE("GETSMARTPARAM", "workers/getsmartparam"), code, error, report))
        return;
    // What smartctl found on the drive does not change the readings.
    code = 0;
    const SmartParam param = parseSmartParam(report, attribute);
    attributeValue = param.attributeValue;
    currentTemperature = param.currentTemperature;
    // Only the debug log shows this: with a readable report the reply carries an empty value.
    if (attributeValue.isEmpty())
        error = tr("S.M.A.R.T.(%1) Error: ").arg(device) + param.attribute + tr(": parameter not found");
}

void GETSMARTPARAM_Worker::finishedProcess(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    code = exitCode;
}
