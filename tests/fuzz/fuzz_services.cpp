// Service lists (`service --status-all`, the systemd unit list) read from the same text and merged;
// the name of process 1 that tells the service manager.
#include "fuzzinput.h"

#include "workers/getsvclist.h"
#include "workers/servicemanager.h"

FUZZ_TARGET
{
    const QString output = FuzzInput(data, size).restText();
    const QStringList merged = mergedServiceNames(parseSysVServiceList(output) + parseSystemdServiceList(output));
    for (int i = 1; i < merged.size(); ++i)
        FUZZ_CHECK(merged.at(i - 1) < merged.at(i));
    serviceManagerFromProcessName(output);
    return 0;
}
