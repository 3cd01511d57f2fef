#include "workers/getmem.h"

#include "workers/toolrunner.h"

#include <QStringList>

#include <initializer_list>
#include <limits>

namespace {

bool startsWithLabel(const QString& line, const QString& english, const QString& russian)
{
    return line.startsWith(english, Qt::CaseInsensitive) || line.startsWith(russian, Qt::CaseInsensitive);
}

// A value line lines up with the heading once its label is taken off. A line too short for a
// column leaves that value missing.
void readValues(const QString& line, int totalIndex, int freeIndex, qint64& total, qint64& free)
{
    QStringList parts = QString(line).replace(QLatin1Char(':'), QLatin1Char(' ')).split(QLatin1Char(' '),
                                                                                      Qt::SkipEmptyParts);
    parts.removeFirst();
    if (totalIndex >= 0 && totalIndex < parts.size())
        total = parts.at(totalIndex).toLongLong();
    if (freeIndex >= 0 && freeIndex < parts.size())
        free = parts.at(freeIndex).toLongLong();
}

// A plain comparison: the agent polled for memory every few seconds should not carry the regular
// expression engine in its resident memory.
int indexOfColumn(const QStringList& parts, std::initializer_list<const char*> names)
{
    for (int i = 0; i < parts.size(); ++i)
        for (const char* name : names)
            if (parts.at(i) == QString::fromUtf8(name))
                return i;
    return -1;
}

} // namespace

// free -b
//                total        used        free      shared  buff/cache   available
// Mem:     25276018688   344944640 24788262912    12419072   400199680 24931074048
// Swap:              0           0           0
// Older procps prints "-/+ buffers/cache:  5088232  7198224" between Mem: and Swap:; under a
// Russian locale the labels are "Память:" and "Подкачка:" and the headings всего and свободно.
MemoryTable parseFreeOutput(const QString& output)
{
    MemoryTable table;
    int totalIndex = -1;
    int freeIndex = -1;
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (startsWithLabel(line, QStringLiteral("Mem:"), QStringLiteral("Память:"))) {
            readValues(line, totalIndex, freeIndex, table.ramTotal, table.ramFree);
        } else if (startsWithLabel(line, QStringLiteral("Swap:"), QStringLiteral("Подкачка:"))) {
            readValues(line, totalIndex, freeIndex, table.swapTotal, table.swapFree);
        } else {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const int total = indexOfColumn(parts, {"всего", "total"});
            const int free = indexOfColumn(parts, {"свободно", "своб", "free"});
            // A line that names neither column, such as "-/+ buffers/cache:", is no heading.
            if (total >= 0 || free >= 0) {
                totalIndex = total;
                freeIndex = free;
            }
        }
    }
    return table;
}

bool memoryValue(const MemoryTable& table, uint selector, qint64& value)
{
    if (table.ramTotal < 0 || table.ramFree < 0 || table.swapTotal < 0 || table.swapFree < 0)
        return false;
    // The values are whatever the table held, up to the largest 64-bit number: the sums and
    // products are taken in 128 bits and held at the 64-bit limits, so no figure overflows.
    using Wide = __int128;
    const auto limited = [](Wide wide) {
        return qint64(qBound(Wide(std::numeric_limits<qint64>::min()), wide, Wide(std::numeric_limits<qint64>::max())));
    };
    switch (selector) {
    case 0:
        // A RAM total of 0 only comes from a column that did not convert: there is no share of it.
        if (table.ramTotal == 0)
            return false;
        value = limited((Wide(table.ramTotal) - table.ramFree) * 100 / table.ramTotal);
        return true;
    case 2:
        // A host without swap uses none of it.
        value = table.swapTotal == 0 ? 0 : limited((Wide(table.swapTotal) - table.swapFree) * 100 / table.swapTotal);
        return true;
    case 3:
        value = table.swapTotal - table.swapFree;
        return true;
    case 4:
        value = limited(Wide(table.ramFree) + table.swapFree);
        return true;
    default:
        value = table.ramFree / 1048576;
        return true;
    }
}

GETMEM_Worker::GETMEM_Worker(QTcpSocket* socket, const unsigned int& selector)
    : QObject(nullptr), socket(socket), selector(selector)
{
}

void GETMEM_Worker::process()
{
    code = -1;
    error.clear();
    long memorySize = -1;
    getMemoryInfo(selector, memorySize);
    emit finished(socket, memorySize, code, error);
}

void GETMEM_Worker::getMemoryInfo(uint selector, long& value)
{
    const ToolRun run = runTool(this, ToolCommand::tool(QStringLiteral("free"), {QStringLiteral("-b")}),
                                LOG_PLACE("GETMEM", "workers/getmem"));
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return;
    }
    qint64 result = 0;
    if (!memoryValue(parseFreeOutput(run.text()), selector, result)) {
        code = -2;
        error = tr("Failed to get values of RAM parameters");
        return;
    }
    // The code keeps the exit status of free: a free that fails is reported even when its table reads.
    value = long(result);
}

void GETMEM_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
