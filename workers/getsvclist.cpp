#include "workers/getsvclist.h"

#include "workers/checkedtool.h"

const QString SystemdServiceListCommand =
    QStringLiteral("/bin/sh -c \"systemctl list-units --type=service --all --no-legend | grep -v \"not-found\"\"");

namespace {

QStringList nonEmptyLines(const QString& output)
{
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList words(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// service --status-all
// Debian's form, a status column in brackets ("+" running, "-" stopped, "?" unknown):
//  [ + ]  cron
//  [ ? ]  hwclock.sh
// Older init scripts print a sentence that starts with the name:
// crond (pid  535) is running...
// sshd is stopped
QStringList parseSysVServiceList(const QString& output)
{
    QStringList names;
    const QStringList lines = nonEmptyLines(output);
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            // A bracket that closes on nothing gives an empty name, like any other line of the form.
            names.append(close < 0 ? line : line.mid(close + 1).trimmed());
        } else {
            names.append(words(line).constFirst());
        }
    }
    return names;
}

// systemctl list-units --type=service --all --no-legend | grep -v not-found
//   cron.service        loaded active running Regular background program processing daemon
// ● mesh-pilot-docs-autosync.service loaded failed failed Mesh Pilot — keep docs/ aligned
// Failed units carry a marker column in front of the name: "●", or "*" without a UTF-8 locale.
// Rows are padded with blanks to the widest description.
QStringList parseSystemdServiceList(const QString& output)
{
    static const QString serviceSuffix = QStringLiteral(".service");
    QStringList names;
    const QStringList lines = nonEmptyLines(output);
    for (const QString& line : lines) {
        const QStringList parts = words(line.trimmed());
        if (parts.isEmpty())
            continue;
        QString name = parts.constFirst();
        if (name == QStringLiteral("●") || name == QLatin1String("*")) {
            if (parts.size() < 2)
                continue;
            name = parts.at(1);
        }
        if (name.endsWith(serviceSuffix))
            name.chop(serviceSuffix.size());
        names.append(name);
    }
    return names;
}

QStringList mergedServiceNames(QStringList names)
{
    names.removeDuplicates();
    names.sort(Qt::CaseSensitive);
    return names;
}

GETSVCLIST_Worker::GETSVCLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETSVCLIST_Worker::process()
{
    services.clear();
    error.clear();
    getServices_SysV(services);
    const bool sysvListed = !services.isEmpty();
    getServices_Systemd(services);
    // grep's status 1 means that no systemd unit was listed, as on a host without systemd: the
    // services the SysV-style tool listed are the answer then, not an error.
    if (code == 1 && sysvListed) {
        code = 0;
        error.clear();
    }
    services = mergedServiceNames(services);
    emit finished(socket, services, code, error);
}

void GETSVCLIST_Worker::getServices_SysV(QStringList& list)
{
    QString output;
    if (runCheckedTool(this, ToolCommand::tool(QStringLiteral("service"), {QStringLiteral("--status-all")}),
                       LOG_PLACE("GETSVCLIST", "workers/getsvclist"), code, error, output))
        list += parseSysVServiceList(output);
}

void GETSVCLIST_Worker::getServices_Systemd(QStringList& list)
{
    // The status of the pipeline is grep's: 1 when no unit passed it.
    QString output;
    if (runCheckedTool(this, ToolCommand::commandString(SystemdServiceListCommand),
                       LOG_PLACE("GETSVCLIST", "workers/getsvclist"), code, error, output))
        list += parseSystemdServiceList(output);
}

void GETSVCLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
