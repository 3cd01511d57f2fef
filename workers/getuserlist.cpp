#include "workers/getuserlist.h"

#include "workers/checkedtool.h"

// getent passwd
//   root:x:0:0:root:/root:/bin/bash
//   daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin
// The name is everything before the first ":"; a name served by two sources (files and a
// directory) comes twice and is listed once, where it first appeared.
QStringList parsePasswdNames(const QString& output)
{
    QStringList names;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        names.append(trimmed.section(QLatin1Char(':'), 0, 0));
    }
    names.removeDuplicates();
    return names;
}

GETUSERLIST_Worker::GETUSERLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETUSERLIST_Worker::process()
{
    users.clear();
    error.clear();
    getUsers(users);
    emit finished(socket, users, code, error);
}

void GETUSERLIST_Worker::getUsers(QStringList& list)
{
    QString output;
    if (runCheckedTool(this, ToolCommand::tool(QStringLiteral("getent"), {QStringLiteral("passwd")}),
                       LOG_PLACE("GETUSERLIST", "workers/getuserlist"), code, error, output))
        list += parsePasswdNames(output);
}

void GETUSERLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
