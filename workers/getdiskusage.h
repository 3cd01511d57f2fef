#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// What the device lines of iostat's extended report gave for the mounted disks.
struct IostatUtilisation
{
    int matchedLines = 0;
    double sum = 0.0;

    // Whole percent, halves rounded away from zero; 0 when no line matched.
    int average() const;
};

IostatUtilisation parseIostatUtilisation(const QString& output, const QStringList& disks);

// GETDISKUSAGE: the average utilisation of the devices behind the mounted real file systems.
class GETDISKUSAGE_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETDISKUSAGE_Worker(QTcpSocket* socket);

public slots:
    void process();
    QStringList getDiskList();
    int getDisksUsageByIOStat(QStringList disks);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, int diskUsage, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
};
