#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTcpSocket;

// What the reply lines of `ping` say: -1 once a reply came, the TTL of the last reply, the sum of
// the reply times (ms), and the last line that was no reply (an unreachable notice, say).
struct PingReplies
{
    int pingResult = 0;
    uint ttl = 0;
    double summaryRtt = 0.0;
    QString otherLine;
};

PingReplies parsePingOutput(const QString& output);

// "-i", whole seconds, "-s", size, "-c", count, host.
QStringList pingArguments(const QString& host, uint packetSize, uint intervalMs, uint count);

// PING: whether a host answers the agent's host, by the system `ping`.
class PING_Worker : public QObject
{
    Q_OBJECT
public:
    PING_Worker(QTcpSocket* socket, const QString& host, unsigned int packetSize, unsigned int intervalMs,
                unsigned int count);

public slots:
    void process();
    void ping(QString& host, uint packetSize, uint intervalMs, uint count);
    void finishedProcess(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void finished(QTcpSocket* socket, int pingResult, uint ttl, double summary_rtt, int code, QString error);

private:
    int code = 0;
    QString error;
    QTcpSocket* socket;
    QString host;
    uint packetSize;
    uint intervalMs;
    uint count;
    int pingResult = 0;
    uint ttl = 0;
    double summaryRtt = 0.0;
};
