/*
 * Wraps runTool so that a run that did not end normally, or ended with a positive status, returns
 * false with a code and an error text.
 */
#include "workers/checkedtool.h"

bool runCheckedTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    ToolRun& run)
{
    run = runTool(worker, command, place);
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return false;
    }
    code = run.exitCode;
    // Status 0 passes; only a positive status counts as a failure here.
    if (code > 0) {
        error = exitCodeError(code);
        return false;
    }
    return true;
}

bool runCheckedTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    QString& output)
{
    ToolRun run;
    if (!runCheckedTool(worker, command, place, code, error, run))
        return false;
    output = run.text();
    return true;
}
