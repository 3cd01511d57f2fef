// Running a tool whose exit status above 0 means that it failed, for the inventory workers.
#pragma once

#include "workers/toolrunner.h"

#include <QObject>
#include <QString>

// Runs `command` for `worker`. True with the standard output as text (cut at the first NUL) when the
// tool ended normally with status 0. A tool that did not end normally gives code -1 and the runner's
// text; a status above 0 gives that status as the code and "Process completed with error: %1".
bool runCheckedTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    QString& output);
