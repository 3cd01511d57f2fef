#include "workers/getworktime.h"

#include "workers/shellpipeline.h"

GETWORKTIME_Worker::GETWORKTIME_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETWORKTIME_Worker::process()
{
    error.clear();
    const uint worktime = getWorkTime();
    emit finished(socket, worktime, code, error);
}

uint GETWORKTIME_Worker::getWorkTime()
{
    // Now minus the boot moment that uptime -s prints, both as epoch seconds.
    return runNumberPipeline(this, QStringLiteral("expr $(date +%s) - $(date -d \"$(uptime -s)\" +%s)"),
                             LOG_PLACE("GETWORKTIME", "workers/getworktime"), code, error);
}

void GETWORKTIME_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
