#include "workers/probecommon.h"

uint comparisonCode(uint compareMode, qint64 measured, qint64 threshold)
{
    switch (compareMode) {
    case 0:
        return measured <= threshold ? 3 : 2;
    case 2:
        return measured != threshold ? 7 : 6;
    case 3:
        return measured == threshold ? 9 : 8;
    default:
        return measured >= threshold ? 5 : 4;
    }
}
