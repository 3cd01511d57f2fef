// What the S.M.A.R.T. workers share about smartctl: its exit status and the walk over the
// attribute table of its -a report.
#pragma once

#include "workers/toolrunner.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// smartctl's exit status is a bit mask. Bits 0-2 (1, 2, 4): the command line did not parse, the
// device did not open, or a command to the drive failed; the report is then not to be trusted.
// Bits 3-7 (8 to 128) are what smartctl found on the drive - health self-assessment failing,
// pre-failure attributes at or below threshold now, attributes below threshold in the past, entries
// in the error log or the self-test log - and come with a complete report.
bool smartctlFailed(int exitStatus);
// Health self-assessment failing (bit 3) or a pre-failure attribute at or below threshold (bit 4).
bool smartctlFindsDriveFailing(int exitStatus);

// "(%1) smartctl -a: %2": the status and the whole report, its line feeds written as "$%" so that
// it stays on the reply's one line.
QString smartctlReportError(int exitStatus, const QString& report);

// Runs "smartctl -a device" for `worker`. True with the report when it is to be read: the status
// (its findings bits, if any) is then left in `code`. A run that did not end gives code -1 and the
// runner's text; a status with any of bits 0-2 gives the smartctlReportError text.
bool readSmartctlReport(QObject* worker, const QString& device, const LogPlace& place, int& code, QString& error,
                        QString& report);

// One row of the attribute table (ATA) or of the health section (NVMe).
struct SmartTableRow
{
    bool nvme = false;
    // ATA: the row split at blanks. NVMe: the row split at ':' ("Temperature", "   36 Celsius").
    QStringList fields;
    // ATA: where VALUE, THRESH and RAW_VALUE stand, as the table's heading says. The usual layout
    // puts the raw value in column 9, the brief one (FLAGS column "PO--CK") in column 7.
    int valueColumn = 3;
    int thresholdColumn = 5;
    int rawColumn = 9;
};

// Calls `visit` for every row of the first attribute table ("ID#" heading) or NVMe health section
// ("SMART/Health Information") of a report, until the empty line that ends it or until `visit`
// returns false. Which of the two it is comes from the heading, so an NVMe drive behind a USB
// bridge (/dev/sdb) is read as NVMe too.
void walkSmartTable(const QString& report, const std::function<bool(const SmartTableRow&)>& visit);
