#include "workers/getsmart.h"

#include "general.h"
#include "workers/smartreport.h"
#include "workers/toolrunner.h"

#include <algorithm>
#include <iterator>

namespace {

bool isCriticalAttribute(uint id)
{
    static const uint critical[] = {5, 11, 184, 187, 188, 197, 198, 200};
    return std::find(std::begin(critical), std::end(critical), id) != std::end(critical);
}

// A row counts only when its ID, value, threshold and raw value are plain numbers: a threshold of
// "---" or a raw value such as "12h+30m" leaves the row out.
void judgeAtaRow(const SmartTableRow& row, SmartHealth& health)
{
    const QStringList& fields = row.fields;
    if (fields.size() <= row.rawColumn)
        return;
    bool idOk = false;
    bool valueOk = false;
    bool thresholdOk = false;
    bool rawOk = false;
    const uint id = fields.at(0).toUInt(&idOk);
    const uint value = fields.at(row.valueColumn).toUInt(&valueOk);
    const uint threshold = fields.at(row.thresholdColumn).toUInt(&thresholdOk);
    const qulonglong raw = fields.at(row.rawColumn).toULongLong(&rawOk);
    if (!idOk || !valueOk || !thresholdOk || !rawOk)
        return;
    if ((isCriticalAttribute(id) && raw != 0) || value < threshold) {
        health.healthy = false;
        health.failedList += QString::number(id) + sTextTab + QString::number(value) + sTextTab +
                             QString::number(threshold) + sTextTab + QString::number(raw) + sIdxDiv;
    }
}

} // namespace

// smartctl -a, ATA attribute table (the brief layout has FLAGS "PO--CK" and the raw value in
// column 7):
//   ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED RAW_VALUE
//     5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       0
//   197 Current_Pending_Sector  0x0012   099   099   000    Old_age   Always       -       44
// NVMe health section:
//   SMART/Health Information (NVMe Log 0x02)
//   Critical Warning:                   0x00
SmartHealth parseSmartHealth(const QString& report)
{
    SmartHealth health;
    walkSmartTable(report, [&health](const SmartTableRow& row) {
        if (!row.nvme) {
            judgeAtaRow(row, health);
            return true;
        }
        if (row.fields.size() < 2 || row.fields.at(0) != QLatin1String("Critical Warning"))
            return true;
        bool ok = false;
        const uint warning = row.fields.at(1).trimmed().toUInt(&ok, 16);
        if (ok)
            health.healthy = warning == 0;
        return false;
    });
    return health;
}

GETSMART_Worker::GETSMART_Worker(QTcpSocket* socket, const QString& device)
    : QObject(nullptr), socket(socket), device(device)
{
}

void GETSMART_Worker::process()
{
    bool smartStatus = true;
    QString failedList;
    getSmartStatus(device, failedList, smartStatus);
    emit finished(socket, failedList, smartStatus, code, error);
}

void GETSMART_Worker::getSmartStatus(const QString& device, QString& failedList, bool& smartStatus)
{
    QString report;
    if (!readSmartctlReport(this, device, LOG_PLACE("GETSMART", "workers/getsmart"), code, error, report))
        return;
    // What smartctl found on the drive comes with a complete report: the verdict is ours to give.
    const int findings = code;
    code = 0;
    const SmartHealth health = parseSmartHealth(report);
    failedList = health.failedList;
    smartStatus = health.healthy && !smartctlFindsDriveFailing(findings);
}

void GETSMART_Worker::finishedProcess(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    code = exitCode;
}
