#include "workers/getproccount.h"

#include "workers/shellpipeline.h"

GETPROCCOUNT_Worker::GETPROCCOUNT_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETPROCCOUNT_Worker::process()
{
    error.clear();
    const uint processesCount = getProcessesCount();
    emit finished(socket, processesCount, code, error);
}

uint GETPROCCOUNT_Worker::getProcessesCount()
{
    // Lines of ps aux without "ps" (the pipeline's own ps, grep and shells), less the heading and wc.
    // Any other line containing "ps" is left out too: the count is an estimate.
    return runNumberPipeline(this, QStringLiteral("expr $(ps aux | grep -v ps | wc -l) - 2"),
                             LOG_PLACE("GETPROCCOUNT", "workers/getproccount"), code, error);
}

void GETPROCCOUNT_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
