#include "workers/turnoff.h"

#include "workers/toolrunner.h"

QString turnOffCommand(uint selector)
{
    switch (selector) {
    case 0:
        return QStringLiteral("shutdown -r now");
    case 2:
        // -k only sends the warning; nothing is rebooted.
        return QStringLiteral("shutdown -k +1 Reboot after 1 min");
    default:
        return QStringLiteral("shutdown -P now");
    }
}

TURNOFF_Worker::TURNOFF_Worker(QTcpSocket* socket, unsigned int selector)
    : QObject(nullptr), socket(socket), selector(selector)
{
}

void TURNOFF_Worker::process()
{
    code = 0;
    error.clear();
    const int result = doOperation(selector);
    emit finished(socket, result, code, error);
}

int TURNOFF_Worker::doOperation(uint selector)
{
    const ToolRun run = runTool(this, ToolCommand::commandString(turnOffCommand(selector)),
                                LOG_PLACE("TURNOFF", "workers/turnoff"));
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return -1;
    }
    // A shutdown that refuses (no privilege, say) still ran: its exit code is the result.
    const int result = code;
    code = 0;
    return result;
}

void TURNOFF_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
