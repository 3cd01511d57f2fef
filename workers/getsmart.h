#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTcpSocket;

// The verdict that a drive's attribute table or NVMe health section gives.
struct SmartHealth
{
    bool healthy = true;
    // One record per failing ATA attribute: "ID$%value$%threshold$%raw$:".
    QString failedList;
};

// ATA: an attribute fails when its value is below its threshold, or when it is one of the critical
// counters (reallocated, pending and uncorrectable sectors, ...) and its raw value is not 0.
// NVMe: the drive fails when its critical warning is not 0.
SmartHealth parseSmartHealth(const QString& report);

// GETSMART: is the drive healthy, and if not, which attributes fail.
class GETSMART_Worker : public QObject
{
    Q_OBJECT
public:
    GETSMART_Worker(QTcpSocket* socket, const QString& device);

public slots:
    void process();
    void getSmartStatus(const QString& device, QString& failedList, bool& smartStatus);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, QString failedList, bool smartStatus, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString device;
};
