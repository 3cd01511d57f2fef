#include "workers/getproclist.h"

#include "workers/shellpipeline.h"

GETPROCLIST_Worker::GETPROCLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETPROCLIST_Worker::process()
{
    error.clear();
    processes.clear();
    getProcesses(processes);
    emit finished(socket, processes, code, error);
}

void GETPROCLIST_Worker::getProcesses(QStringList& list)
{
    // The eleventh column of ps aux is the first word of COMMAND: "init", "[kthreadd]", "-bash".
    QByteArray output;
    if (!runPipeline(this, QStringLiteral("ps aux | sed 1d | awk '{ print $11 }'"),
                     LOG_PLACE("GETPROCLIST", "workers/getproclist"), code, error, output))
        return;
    list = textUpToNul(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void GETPROCLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
