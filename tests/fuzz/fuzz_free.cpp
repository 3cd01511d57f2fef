// `free -b` output: the table and every figure the console can ask for.
#include "fuzzinput.h"

#include "workers/getmem.h"

FUZZ_TARGET
{
    const MemoryTable table = parseFreeOutput(FuzzInput(data, size).restText());
    for (uint selector = 0; selector <= 5; ++selector) {
        qint64 value = 0;
        memoryValue(table, selector, value);
    }
    return 0;
}
