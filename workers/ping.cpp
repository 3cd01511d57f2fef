#include "workers/ping.h"

#include "general.h"
#include "workers/toolrunner.h"

#include <QtMath>

namespace {

// The text from just after `key` up to the next space; false when either is missing.
bool valueAfter(const QString& line, const QString& key, QString& value)
{
    const int at = line.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const int from = at + key.size();
    const int space = line.indexOf(QLatin1Char(' '), from);
    if (space < 0)
        return false;
    value = line.mid(from, space - from);
    return true;
}

bool isReplyLine(const QString& line)
{
    return line.contains(QLatin1String("ttl="), Qt::CaseInsensitive) &&
           line.contains(QLatin1String("time="), Qt::CaseInsensitive);
}

} // namespace

// ping -i 1 -s 32 -c 4 192.0.2.1
// PING 192.0.2.1 (192.0.2.1) 32(60) bytes of data.
// 40 bytes from 192.0.2.1: icmp_seq=1 ttl=57 time=10.2 ms
// From 192.0.2.9 icmp_seq=2 Destination Host Unreachable
// 40 bytes from 192.0.2.1: icmp_seq=3 ttl=57 time=12.5 ms (DUP!)
//
// --- 192.0.2.1 ping statistics ---
// Older clients write icmp_req= for icmp_seq=. The banner line is skipped and the scan ends at the
// first blank line, so the statistics block, translated or not, is never read.
PingReplies parsePingOutput(const QString& output)
{
    PingReplies replies;
    QStringList lines = output.split(QLatin1Char('\n'));
    if (!lines.isEmpty())
        lines.removeFirst();
    for (const QString& rawLine : qAsConst(lines)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            break;
        if (!isReplyLine(line)) {
            replies.otherLine = line;
            continue;
        }
        replies.pingResult = -1;
        QString value;
        if (valueAfter(line, QStringLiteral("ttl="), value)) {
            bool ok = false;
            const uint ttl = value.toUInt(&ok);
            replies.ttl = ok ? ttl : 0;
        }
        if (valueAfter(line, QStringLiteral("time="), value)) {
            bool ok = false;
            const double time = value.toDouble(&ok);
            if (ok && qIsFinite(time))
                replies.summaryRtt += time;
        }
    }
    return replies;
}

QStringList pingArguments(const QString& host, uint packetSize, uint intervalMs, uint count)
{
    return {QStringLiteral("-i"), QString::number(intervalMs / 1000), QStringLiteral("-s"),
            QString::number(packetSize), QStringLiteral("-c"), QString::number(count), host};
}

PING_Worker::PING_Worker(QTcpSocket* socket, const QString& host, unsigned int packetSize, unsigned int intervalMs,
                         unsigned int count)
    : QObject(nullptr), socket(socket), host(host), packetSize(packetSize), intervalMs(intervalMs), count(count)
{
}

void PING_Worker::process()
{
    code = 0;
    error.clear();
    pingResult = 0;
    ttl = 0;
    summaryRtt = 0.0;
    ping(host, packetSize, intervalMs, count);
    emit finished(socket, pingResult, ttl, summaryRtt, code, error);
}

void PING_Worker::ping(QString& host, uint packetSize, uint intervalMs, uint count)
{
    const ToolRun run =
        runTool(this, ToolCommand::tool(QStringLiteral("ping"), pingArguments(host, packetSize, intervalMs, count)),
                LOG_PLACE("PING", "workers/ping"));
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return;
    }
    // ping exits with 1 when no reply came and with 2 on any other error; its message is on
    // standard error.
    if (code > 0) {
        error = tr("Process completed with error: %1: %2")
                    .arg(QString::number(code), textUpToNul(run.errorOutput))
                    .replace(QLatin1Char('\n'), sTextTab);
        return;
    }
    const PingReplies replies = parsePingOutput(run.text());
    pingResult = replies.pingResult;
    ttl = replies.ttl;
    summaryRtt = replies.summaryRtt;
    error = replies.otherLine;
}

void PING_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
