// Inventory lists: `getent passwd` output and the package summaries of the rpm query.
#include "fuzzinput.h"

#include "workers/getsoftlist.h"
#include "workers/getuserlist.h"

FUZZ_TARGET
{
    const QString output = FuzzInput(data, size).restText();
    QStringList names = parsePasswdNames(output);
    FUZZ_CHECK(names.removeDuplicates() == 0);
    for (const QString& summary : parseSoftList(output))
        FUZZ_CHECK(!summary.isEmpty());
    return 0;
}
