#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;

// One sample from the first line of /proc/stat: data = [all ten counters, user + nice + system].
// False when the line is no aggregate "cpu" line with ten counters.
bool parseCpuStatLine(const QString& line, QList<long>& data);

// Busy share of the ticks between two samples in whole percent, rounded down; 0 when no tick passed.
int cpuUsagePercent(const QList<long>& first, const QList<long>& second);

// GETCPUUSAGE: the host's CPU load over one second.
class GETCPUUSAGE_Worker : public QObject
{
    Q_OBJECT
public:
    explicit GETCPUUSAGE_Worker(QTcpSocket* socket);

public slots:
    void process();
    bool getCpuUsage(QList<long>& data);

signals:
    void finished(QTcpSocket* socket, int cpuUsage, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    int cpuUsage = 0;
};
