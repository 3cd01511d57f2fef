#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// One attribute's reading and the drive's temperature, as the console receives them.
struct SmartParam
{
    // "ID$%value$%threshold$%raw" (NVMe: "0$%0$%0$%value"); empty when the report lacks the row.
    QString attributeValue;
    // The raw value of row 194 or 190 (NVMe: the Temperature field); "0" without such a row, empty
    // for an empty report.
    QString currentTemperature;
    // The attribute as looked for: an NVMe alias resolved to its field name.
    QString attribute;
};

// `attribute` is an ATA attribute ID as smartctl prints it ("194"), or an NVMe health field name
// ("Available Spare") or one of the aliases "critical_warning", "percentage_used" and the empty text
// (the temperature).
SmartParam parseSmartParam(const QString& report, const QString& attribute);

// GETSMARTPARAM: the current reading of one attribute of a drive, with the drive's temperature.
class GETSMARTPARAM_Worker : public QObject
{
    Q_OBJECT
public:
    GETSMARTPARAM_Worker(QTcpSocket* socket, const QString& device, const QString& attribute);

public slots:
    void process();
    void getSmartAttrValue(const QString& device, const QString& attribute, QString& attributeValue,
                           QString& currentTemperature);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QString currentTemperature, QString attributeValue, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString device;
    QString attribute;
};
