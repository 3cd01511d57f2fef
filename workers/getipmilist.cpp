#include "workers/getipmilist.h"

#include "general.h"
#include "workers/ipmitoolrun.h"

GETIPMILIST_Worker::GETIPMILIST_Worker(QTcpSocket* socket, const QString& host, const QString& interface,
                                       const QString& user, const QString& password, unsigned int port)
    : QObject(nullptr), socket(socket), host(host), interface(interface), user(user), password(password), port(port)
{
}

void GETIPMILIST_Worker::process()
{
    const QString decoded = passwordFromRequest(password);
    if (global::debugMode) {
        // Either form gives the password away: the log shows only whether there is one.
        const LogPlace place = LOG_PLACE("GETIPMILIST", "workers/getipmilist");
        logAt(place, tr("Raw password: %1").arg(maskedSecret(password)));
        logAt(place, tr("decodePassword: %1").arg(maskedSecret(decoded)));
    }
    sensorsList = getSensorsList(host, interface, user, decoded, port);
    emit finished(socket, sensorsList, code, error);
}

// ipmitool ... sensor
//   CPU1 Temp        | 29.000     | degrees C  | ok    | 0.000     | 0.000     | 0.000     | 85.000    | ...
//   P1-DIMMA2 Temp   | na         |            | na    | na        | na        | na        | na        | ...
//   PS1 Status       | 0x1        | discrete   | 0x0100| na        | na        | na        | na        | ...
// gives "CPU1 Temp,29.000,degrees C", "P1-DIMMA2 Temp,na," and "PS1 Status,0x1,discrete". A unit
// wider than its column pushes the bar along ("| unspecified| ok"), which splitting at the bars
// does not mind.
QStringList GETIPMILIST_Worker::parseSensors(const QString& output)
{
    QStringList entries;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList columns = line.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        if (columns.size() < 3)
            continue;
        entries << columns.at(0).trimmed() + QLatin1Char(',') + columns.at(1).trimmed() + QLatin1Char(',') +
                       columns.at(2).trimmed();
    }
    return entries;
}

QString GETIPMILIST_Worker::getSensorsList(const QString& host, const QString& interface, const QString& user,
                                           const QString& password, unsigned int port)
{
    const IpmiTarget target{host, interface, user, password, port};
    const QStringList command{QStringLiteral("sensor")};
    ToolRun run;
    if (!runIpmitool(this, target, command, LOG_PLACE("GETIPMILIST", "workers/getipmilist"), code, error, run))
        return QString();
    // Any status above 0 is a failure: the controller did not answer, refused the login, ...
    code = run.exitCode;
    if (code > 0) {
        error = ipmitoolExitError(code, target, command, run.errorOutput);
        return QString();
    }
    return parseSensors(run.text()).join(sTextTab);
}

void GETIPMILIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
