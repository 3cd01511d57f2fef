#include "workers/getipmiparam.h"

#include "general.h"
#include "workers/ipmitoolrun.h"

#include <QStringList>

GETIPMIPARAM_Worker::GETIPMIPARAM_Worker(QTcpSocket* socket, const QString& host, const QString& interface,
                                         const QString& user, const QString& password, const QString& sensor,
                                         unsigned int port)
    : QObject(nullptr),
      socket(socket),
      host(host),
      interface(interface),
      user(user),
      password(password),
      sensor(sensor),
      port(port)
{
}

void GETIPMIPARAM_Worker::process()
{
    const QString decoded = passwordFromRequest(password);
    if (global::debugMode) {
        // Either form gives the password away: the log shows only whether there is one.
        const LogPlace place = LOG_PLACE("GETIPMIPARAM", "workers/getipmiparam");
        logAt(place, tr("Raw password: %1").arg(maskedSecret(password)));
        logAt(place, tr("decodePassword: %1").arg(maskedSecret(decoded)));
    }
    const QString sensorValue = getSensorValue(host, interface, user, decoded, port, sensor);
    emit finished(socket, sensorValue, code, error);
}

// ipmitool ... sensor get "CPU1 Temp"
//   Locating sensor record...
//   Sensor ID              : CPU1 Temp (0x1)
//    Entity ID             : 3.1 (Processor)
//    Sensor Reading        : 29 (+/- 0) degrees C          "29"
//    Sensor Reading        : 1.300 (+/- 0.010) Volts       "1.3"
//    Sensor Reading        : 0h                            discrete: "0h"
//    Sensor Reading        : No Reading                    present, no value now: "na"
QString GETIPMIPARAM_Worker::parseSensorValue(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || line.left(colon).trimmed() != QLatin1String("Sensor Reading"))
            continue;
        const QStringList words = line.mid(colon + 1).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words.size() >= 2 && words.at(0) == QLatin1String("No") && words.at(1) == QLatin1String("Reading"))
            return QStringLiteral("na");
        const QString& word = words.at(0);
        if (!word.contains(QLatin1Char('.')))
            return word;
        bool ok = false;
        const double number = word.toDouble(&ok);
        return ok ? QString::number(number, 'g', 15) : word;
    }
    return QStringLiteral("0x0");
}

QString GETIPMIPARAM_Worker::getSensorValue(const QString& host, const QString& interface, const QString& user,
                                            const QString& password, unsigned int port, const QString& sensor)
{
    const IpmiTarget target{host, interface, user, password, port};
    const QStringList command{QStringLiteral("sensor"), QStringLiteral("get"), sensor};
    ToolRun run;
    if (!runIpmitool(this, target, command, LOG_PLACE("GETIPMIPARAM", "workers/getipmiparam"), code, error, run))
        return QString();
    code = run.exitCode;
    // A sensor the controller lists but cannot read now: status 1 and
    // " Unable to read sensor: Device Not Present" on standard output.
    if (code == 1 && run.output.contains("Unable to read sensor")) {
        code = 0;
        return QStringLiteral("na");
    }
    if (code > 0) {
        error = ipmitoolExitError(code, target, command, run.errorOutput);
        return QString();
    }
    if (run.output.isEmpty())
        return QString();
    return parseSensorValue(run.text());
}

void GETIPMIPARAM_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
