// The small number readers: a pipeline's number, a smartctl raw value and capacity, an attribute
// name, and the aggregate line of /proc/stat (two samples, one a line).
#include "fuzzinput.h"

#include "general.h"
#include "workers/getcpuusage.h"
#include "workers/getsmartdrvlist.h"
#include "workers/shellpipeline.h"

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const uint id = input.takeByte();
    smartAttrName(id);
    const QByteArray bytes = input.rest();
    const QString text = QString::fromUtf8(bytes);
    uint number = 0;
    pipelineNumber(bytes, number);
    getNumberFromRawString(text);
    smartCapacityText(text);

    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<long> first;
    QList<long> second;
    if (parseCpuStatLine(lines.at(0), first) && lines.size() > 1 && parseCpuStatLine(lines.at(1), second)) {
        const int percent = cpuUsagePercent(first, second);
        (void)percent;
    }
    return 0;
}
