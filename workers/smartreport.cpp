#include "workers/smartreport.h"

#include "general.h"

bool smartctlFailed(int exitStatus)
{
    return (exitStatus & 0x07) != 0;
}

bool smartctlFindsDriveFailing(int exitStatus)
{
    return (exitStatus & 0x18) != 0;
}

QString smartctlReportError(int exitStatus, const QString& report)
{
    return QStringLiteral("(%1) smartctl -a: %2").arg(exitStatus).arg(report).replace(QLatin1Char('\n'), sTextTab);
}

namespace {

// ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED RAW_VALUE
// ID# ATTRIBUTE_NAME          FLAGS    VALUE WORST THRESH FAIL RAW_VALUE
void readAtaHeading(const QString& heading, SmartTableRow& row)
{
    const QStringList names = heading.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int value = names.indexOf(QStringLiteral("VALUE"));
    const int threshold = names.indexOf(QStringLiteral("THRESH"));
    const int raw = names.indexOf(QStringLiteral("RAW_VALUE"));
    const SmartTableRow usual;
    const bool known = value > 0 && threshold > 0 && raw > 0;
    row.valueColumn = known ? value : usual.valueColumn;
    row.thresholdColumn = known ? threshold : usual.thresholdColumn;
    row.rawColumn = known ? raw : usual.rawColumn;
}

} // namespace

void walkSmartTable(const QString& report, const std::function<bool(const SmartTableRow&)>& visit)
{
    SmartTableRow row;
    bool inTable = false;
    const QStringList lines = report.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1String("ID#"))) {
            inTable = true;
            row.nvme = false;
            readAtaHeading(line, row);
            continue;
        }
        if (line.startsWith(QLatin1String("SMART/Health Information"))) {
            inTable = true;
            row.nvme = true;
            continue;
        }
        if (!inTable)
            continue;
        if (line.isEmpty())
            return;
        row.fields = row.nvme ? line.split(QLatin1Char(':'), Qt::SkipEmptyParts)
                              : line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!visit(row))
            return;
    }
}

bool readSmartctlReport(QObject* worker, const QString& device, const LogPlace& place, int& code, QString& error,
                        QString& report)
{
    const ToolRun run =
        runTool(worker, ToolCommand::tool(QStringLiteral("smartctl"), {QStringLiteral("-a"), device}), place);
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return false;
    }
    // The worker's finishedProcess has stored the status in `code`.
    if (smartctlFailed(code)) {
        error = smartctlReportError(code, run.text());
        return false;
    }
    report = run.text();
    return true;
}
