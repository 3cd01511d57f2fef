#include "workers/checkedtool.h"

bool runCheckedTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    QString& output)
{
    const ToolRun run = runTool(worker, command, place);
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return false;
    }
    code = run.exitCode;
    if (code > 0) {
        error = exitCodeError(code);
        return false;
    }
    output = run.text();
    return true;
}
