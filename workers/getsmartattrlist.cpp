#include "workers/getsmartattrlist.h"

#include "general.h"
#include "workers/smartreport.h"
#include "workers/toolrunner.h"

// smartctl -a, ATA: only the ID of each row is read, the name comes from the agent's table.
//   ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED RAW_VALUE
//   173 Unknown_Attribute       0x0032   100   100   000    Old_age   Always       -       4
// NVMe: every field of the health section, in reverse order because equal keys come out newest first.
//   SMART/Health Information (NVMe Log 0x02)
//   Critical Warning:                   0x00
//   Temperature:                        49 Celsius
QMultiMap<uint, QString> parseSmartAttrList(const QString& report)
{
    QMultiMap<uint, QString> attributes;
    walkSmartTable(report, [&attributes](const SmartTableRow& row) {
        if (row.fields.isEmpty())
            return true;
        if (row.nvme) {
            attributes.insert(0, row.fields.at(0));
            return true;
        }
        bool ok = false;
        const uint id = row.fields.at(0).toUInt(&ok);
        if (ok)
            attributes.insert(id, smartAttrName(id));
        return true;
    });
    return attributes;
}

GETSMARTATTRLIST_Worker::GETSMARTATTRLIST_Worker(QTcpSocket* socket, const QString& device)
    : QObject(nullptr), socket(socket), device(device)
{
}

void GETSMARTATTRLIST_Worker::process()
{
    QMultiMap<uint, QString> attributes;
    getSmartAttrList(device, attributes);
    emit finished(socket, attributes, code, error);
}

void GETSMARTATTRLIST_Worker::getSmartAttrList(const QString& device, QMultiMap<uint, QString>& attributes)
{
    QString report;
    if (!readSmartctlReport(this, device, LOG_PLACE("GETSMARTATTRLIST", "workers/getsmartattrlist"), code, error, report))
        return;
    // What smartctl found on the drive does not change which attributes it has.
    code = 0;
    attributes = parseSmartAttrList(report);
    // A drive without S.M.A.R.T. data gets an empty list; the text shows only in the debug log.
    if (attributes.isEmpty())
        error = tr("S.M.A.R.T.(%1) Error: ").arg(device) + tr("Attributes not found");
}

void GETSMARTATTRLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    code = exitCode;
}
