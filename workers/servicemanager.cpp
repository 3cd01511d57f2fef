#include "workers/servicemanager.h"

#include "workers/checkedtool.h"

#include <QCoreApplication>

// ps --no-headers -o comm 1
//   systemd
// or "init", or on a container whatever its first process is called.
int serviceManagerFromProcessName(const QString& psOutput)
{
    return psOutput.contains(QLatin1String("systemd")) ? SystemdManager : SysVManager;
}

int detectServiceManager(QObject* worker, const LogPlace& place, int& code, QString& error)
{
    // A status of 1 is passed on like any other: it then selects the service tool.
    QString output;
    const ToolCommand ps = ToolCommand::tool(
        QStringLiteral("ps"), {QStringLiteral("--no-headers"), QStringLiteral("-o"), QStringLiteral("comm"),
                               QStringLiteral("1")});
    if (runCheckedTool(worker, ps, place, code, error, output))
        return serviceManagerFromProcessName(output);
    return code;
}

int serviceStateFromStatus(int status)
{
    // The LSB status codes: 1 dead with a PID file, 2 dead with a lock file, 3 not running,
    // 4 unknown; systemctl is-active answers 3 for inactive and failed units and 4 for unknown ones.
    if (status == 0)
        return 4;
    if (status >= 1 && status <= 4)
        return 1;
    return status;
}

QString serviceVerb(uint operation)
{
    switch (operation) {
    case 1:
        return QStringLiteral("stop");
    case 2:
        return QStringLiteral("restart");
    default:
        return QStringLiteral("start");
    }
}

namespace {

ToolCommand managerCommand(int manager, const QString& systemdVerb, const QString& sysvVerb, const QString& name)
{
    switch (manager) {
    case SystemdManager:
        return ToolCommand::tool(QStringLiteral("systemctl"), {systemdVerb, name});
    case SysVManager:
        return ToolCommand::tool(QStringLiteral("service"), {name, sysvVerb});
    default:
        return ToolCommand();
    }
}

} // namespace

ToolCommand serviceStateCommand(int manager, const QString& name)
{
    return managerCommand(manager, QStringLiteral("is-active"), QStringLiteral("status"), name);
}

ToolCommand serviceOperationCommand(int manager, const QString& name, uint operation)
{
    const QString verb = serviceVerb(operation);
    return managerCommand(manager, verb, verb, name);
}

bool runServiceTool(QObject* worker, const ToolCommand& command, const LogPlace& place, int& code, QString& error,
                    int& status)
{
    if (command.program.isEmpty()) {
        // ps did not tell the manager: nothing is run, as if the tool had not started.
        code = -1;
        error = QCoreApplication::translate("ToolRunner", "Failed to start process");
        return false;
    }
    const ToolRun run = runTool(worker, command, place);
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return false;
    }
    code = 0;
    status = run.exitCode;
    return true;
}
