#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// The device names of a `smartctl --scan` listing, each without the device type that follows it.
QStringList parseSmartScan(const QString& output);

// What `smartctl -i` tells about a drive; empty where the report has no such line. The capacity is
// already in whole decimal gigabytes ("500 GB").
struct SmartDriveInfo
{
    QString model;
    QString serial;
    QString firmware;
    QString capacity;
};

SmartDriveInfo parseSmartInfo(const QString& output);

// "500 GB" from a capacity as smartctl writes it in any locale ("500,107,862,016", "500.107.862.016",
// "2'000'398'934'016"); empty when it holds no digits.
QString smartCapacityText(const QString& text);

// The console's line for a drive: "serial=model sn: serial - 500 GB%/dev/sda". A drive without a
// serial number shows its device name there, one without a model its serial. `missingField` names
// the last field that was missing ("model_name", "serial_number", "firmware_version"), or is empty.
QString smartDriveEntry(const QString& device, const SmartDriveInfo& info, QString& missingField);

// GETSMARTDRVLIST: one line per drive whose S.M.A.R.T. data smartctl can read.
class GETSMARTDRVLIST_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETSMARTDRVLIST_Worker(QTcpSocket* socket);

public slots:
    void process();
    void getSmartDevices(QStringList& devices);
    void getSmartDrivesInfo(const QStringList& devices);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QStringList drives, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QStringList drives;
};
