// What the service state and service control workers share: telling systemd from SysV-style init
// by the name of process 1, and running the matching tool for one service.
#pragma once

#include "workers/toolrunner.h"

#include <QObject>
#include <QString>

// The service manager of the host: 0 systemd (driven with systemctl), 1 anything else (driven with
// service); -1 when ps did not run to a normal end; above 1 the exit status of a failing ps.
enum ServiceManager : int
{
    SystemdManager = 0,
    SysVManager = 1,
};

// The manager that `ps --no-headers -o comm 1` names: systemd when the name contains "systemd"
// anywhere (case-sensitive), SysV-style otherwise, an empty answer included.
int serviceManagerFromProcessName(const QString& psOutput);

// Runs ps for the name of process 1. A ps that does not end normally gives -1, code -1 and the
// runner's text; a ps exiting with a status above 0 gives that status as code and as the result,
// with "Process completed with error: %1". Exit status 1 thus still selects the service tool.
int detectServiceManager(QObject* worker, const LogPlace& place, int& code, QString& error);

// The exit status of "systemctl is-active" or "service NAME status" as the console's state code:
// 0 is running (4), 1 to 4 are kinds of not running (1), anything else is passed on.
int serviceStateFromStatus(int status);

// The verb of an operation code: 1 stop, 2 restart, anything else start.
QString serviceVerb(uint operation);

// The state query for the service: "systemctl is-active NAME" on a systemd host, "service NAME
// status" on a SysV-style one. For any other manager value a command without a program: nothing
// is to be run.
ToolCommand serviceStateCommand(int manager, const QString& name);
// The operation on the service: "systemctl VERB NAME" or "service NAME VERB", VERB from serviceVerb.
ToolCommand serviceOperationCommand(int manager, const QString& name, uint operation);

// Runs a command of the two above. True with the tool's exit status once it has run to a normal
// end (the code is then 0: the status is the result, not a failure). False with code -1 when there
// is no program to run ("Failed to start process") or the tool did not end normally (the runner's
// text).
bool runServiceTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    int& status);
