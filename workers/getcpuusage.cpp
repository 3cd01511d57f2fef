#include "workers/getcpuusage.h"

#include <QFile>
#include <QStringList>

#include <limits>

#include <unistd.h>

// /proc/stat, first line; counters user nice system idle iowait irq softirq steal guest guest_nice:
//   cpu  5214 0 2665 85866 382 0 225 100 0 0
//   cpu0 2353 0 1063 43666 22 0 88 22 0 0
// Kernels before 2.6.33 print fewer counters.
bool parseCpuStatLine(const QString& line, QList<long>& data)
{
    const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 11 || parts.at(0) != QLatin1String("cpu"))
        return false;
    // Only the difference between two samples counts: the sums wrap, as the kernel's counters do.
    quint64 total = 0;
    for (int i = 1; i <= 10; ++i)
        total += quint64(parts.at(i).toLongLong());
    const quint64 busy =
        quint64(parts.at(1).toLongLong()) + quint64(parts.at(2).toLongLong()) + quint64(parts.at(3).toLongLong());
    data = {long(total), long(busy)};
    return true;
}

int cpuUsagePercent(const QList<long>& first, const QList<long>& second)
{
    const long total = long(quint64(second.at(0)) - quint64(first.at(0)));
    if (total <= 0)
        return 0;
    // At most every tick that passed was busy, whatever absurd counts the two samples held.
    const long busy = qBound(0L, long(quint64(second.at(1)) - quint64(first.at(1))), total);
    // Whole ticks, so 29 of 100 stay 29 % (in floating point 0.29 * 100 falls just below 29); counts
    // too large to be multiplied are divided first.
    if (busy <= std::numeric_limits<long>::max() / 100)
        return int(busy * 100 / total);
    return int(busy / (total / 100));
}

GETCPUUSAGE_Worker::GETCPUUSAGE_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETCPUUSAGE_Worker::process()
{
    cpuUsage = 0;
    error.clear();
    QList<long> first{0, 0};
    QList<long> second{0, 0};
    const bool firstRead = getCpuUsage(first);
    // The load is the busy share of the ticks of one second, waited out on this worker's thread.
    ::usleep(1000000);
    const bool secondRead = getCpuUsage(second);
    if (firstRead && secondRead)
        cpuUsage = cpuUsagePercent(first, second);
    emit finished(socket, cpuUsage, code, error);
}

bool GETCPUUSAGE_Worker::getCpuUsage(QList<long>& data)
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.exists() || !stat.open(QIODevice::ReadOnly | QIODevice::Text)) {
        code = -1;
        error = QStringLiteral("#") + QString::number(code) + tr(" Error detecting CPU load value");
        return false;
    }
    const QString firstLine = QString::fromUtf8(stat.readLine());
    stat.close();
    if (!parseCpuStatLine(firstLine, data))
        return false;
    code = 0;
    error.clear();
    return true;
}
