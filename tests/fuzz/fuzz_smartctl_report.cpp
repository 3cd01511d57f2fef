// `smartctl -a` reports: the table walk and every reader over it. The first line is the attribute
// asked for (an ID, an NVMe field name or alias).
#include "fuzzinput.h"

#include "workers/getsmart.h"
#include "workers/getsmartattrlist.h"
#include "workers/getsmartparam.h"
#include "workers/smartreport.h"

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const QString attribute = input.takeLine();
    const QString report = input.restText();
    int rows = 0;
    walkSmartTable(report, [&rows](const SmartTableRow& row) {
        // The columns the walk names must be inside the row it hands over, or not be read.
        FUZZ_CHECK(row.valueColumn >= 0 && row.thresholdColumn >= 0 && row.rawColumn >= 0);
        ++rows;
        return true;
    });
    parseSmartHealth(report);
    parseSmartAttrList(report);
    parseSmartParam(report, attribute);
    smartctlReportError(int(input.takeByte()), report);
    return 0;
}
