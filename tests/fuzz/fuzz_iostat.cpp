// `iostat -x` output; the first line names the mounted disks, separated by blanks.
#include "fuzzinput.h"

#include "workers/getdiskusage.h"

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const QStringList disks = input.takeLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const IostatUtilisation result = parseIostatUtilisation(input.restText(), disks);
    result.average();
    return 0;
}
