// The drive list: `smartctl --scan` output, then `smartctl -i` reports read from the same text,
// each turned into the console's line for the first device found.
#include "fuzzinput.h"

#include "workers/getsmartdrvlist.h"

FUZZ_TARGET
{
    const QString text = FuzzInput(data, size).restText();
    const QStringList devices = parseSmartScan(text);
    const SmartDriveInfo info = parseSmartInfo(text);
    smartCapacityText(info.capacity);
    QString missingField;
    smartDriveEntry(devices.isEmpty() ? QStringLiteral("/dev/sda") : devices.first(), info, missingField);
    return 0;
}
