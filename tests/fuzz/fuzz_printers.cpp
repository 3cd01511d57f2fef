// Print queues: the names the lpstat pipeline printed, and `lpoptions -p` output; the first line is
// the option key looked for.
#include "fuzzinput.h"

#include "workers/getprnstate.h"
#include "workers/getprrnlist.h"

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const QString key = input.takeLine();
    const QString output = input.restText();
    parsePrinterList(output);
    QString value;
    lpoptionsValue(output, key, value);
    const int state = printerStateFromOptions(output);
    FUZZ_CHECK(state == 1 || state == 3 || state == 4 || state == 6);
    return 0;
}
