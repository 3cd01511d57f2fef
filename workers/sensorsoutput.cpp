#include "workers/sensorsoutput.h"

#include "general.h"
#include "workers/checkedtool.h"

#include <QStringList>

SensorsLine readSensorsLine(const QString& line)
{
    SensorsLine result;
    result.text = line.trimmed();
    if (result.text.isEmpty()) {
        result.kind = SensorsLine::Empty;
    } else if (result.text.endsWith(QLatin1Char(':'))) {
        // A label is told by its closing colon, not by its indent: " +3.3 Voltage:" is one too.
        result.kind = SensorsLine::Label;
        result.label = result.text.left(result.text.size() - 1);
    } else if (line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t')) {
        const QStringList parts = result.text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (parts.size() >= 2) {
            result.kind = SensorsLine::Reading;
            result.name = parts.at(0).trimmed();
            result.value = parts.at(1).trimmed();
        }
    }
    return result;
}

bool runSensors(QObject* worker, const LogPlace& place, int& code, QString& error, QString& output)
{
    ToolRun run;
    if (runCheckedTool(worker, ToolCommand::tool(QStringLiteral("sensors"), {QStringLiteral("-A"), QStringLiteral("-u")}),
                       place, code, error, run)) {
        output = run.text();
        return true;
    }
    // 1 when no chip is found; sensors says so on standard error, which is not read.
    if (code > 0)
        error = QStringLiteral("(%1) sensors -A: %2")
                    .arg(QString::number(code), run.text())
                    .replace(QLatin1Char('\n'), sTextTab);
    return false;
}
