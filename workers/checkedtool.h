// Running a tool whose exit status above 0 means that it failed.
#pragma once

#include "workers/toolrunner.h"

#include <QObject>
#include <QString>

// Runs `command` for `worker`. True with the standard output as text (cut at the first NUL) when the
// tool ended normally with status 0. A tool that did not end normally gives code -1 and the runner's
// text; a status above 0 gives that status as the code and "Process completed with error: %1".
bool runCheckedTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    QString& output);
// The same, keeping the whole run (its bytes, its standard error) for the caller; on a status above
// 0 the run is kept too, so that the caller may word the error its own way.
bool runCheckedTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    ToolRun& run);
