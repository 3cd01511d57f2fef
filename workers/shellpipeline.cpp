#include "workers/shellpipeline.h"

#include "workers/checkedtool.h"

bool runPipeline(QObject* worker, const QString& pipeline, const LogPlace& place, int& code, QString& error,
                 QByteArray& output)
{
    ToolRun run;
    if (!runCheckedTool(worker, ToolCommand::shell(pipeline), place, code, error, run))
        return false;
    output = run.output;
    if (output.endsWith('\n'))
        output.chop(1);
    return true;
}

// expr $(date +%s) - $(date -d "$(uptime -s)" +%s)    (its line feed already dropped)
//   3600
// or, from a broken pipeline, text such as "expr: syntax error" or "-2".
bool pipelineNumber(const QByteArray& output, uint& value)
{
    value = 0;
    if (output.isEmpty())
        return true;
    bool ok = false;
    const uint number = output.toUInt(&ok, 10);
    if (ok)
        value = number;
    return ok;
}

uint runNumberPipeline(QObject* worker, const QString& pipeline, const LogPlace& place, int& code, QString& error)
{
    QByteArray output;
    uint value = 0;
    if (!runPipeline(worker, pipeline, place, code, error, output))
        return 0;
    if (!pipelineNumber(output, value)) {
        code = -2;
        error = exitCodeError(code);
        return 0;
    }
    return value;
}
