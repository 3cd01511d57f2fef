#include "workers/getsoftlist.h"

#include "workers/checkedtool.h"

const QString SoftwareListQuery = QStringLiteral("rpm -qa --qf '%{summary}\n'");

// rpm -qa --qf '%{summary}<line feed>'
//   The GNU Bourne Again shell
//   Utilities for managing processes on your system
QStringList parseSoftList(const QString& output)
{
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

GETSOFTLIST_Worker::GETSOFTLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETSOFTLIST_Worker::process()
{
    softlist.clear();
    error.clear();
    getSoftList(softlist);
    emit finished(socket, softlist, code, error);
}

void GETSOFTLIST_Worker::getSoftList(QStringList& list)
{
    // Without rpm the shell answers 127 (command not found): an error reply, as on any host whose
    // packages rpm does not manage.
    QString output;
    if (runCheckedTool(this, ToolCommand::shell(SoftwareListQuery), LOG_PLACE("GETSOFTLIST", "workers/getsoftlist"),
                       code, error, output))
        list = parseSoftList(output);
}

void GETSOFTLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
