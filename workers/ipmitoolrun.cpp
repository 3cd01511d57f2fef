#include "workers/ipmitoolrun.h"

#include "general.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QStringList connectionArguments(const IpmiTarget& target)
{
    return {QStringLiteral("-I"), target.interface, QStringLiteral("-H"), target.host,
            QStringLiteral("-p"), QString::number(target.port), QStringLiteral("-U"), target.user};
}

} // namespace

QString passwordFromRequest(QString& field)
{
    field.replace(QLatin1Char('%'), QLatin1Char('#'));
    return decode128(field);
}

QString passwordToRequest(const QString& password)
{
    return encode128(password).replace(QLatin1Char('#'), QLatin1Char('%'));
}

bool runIpmitool(QObject* worker, const IpmiTarget& target, const QStringList& command, const LogPlace& place,
                 int& code, QString& error, ToolRun& run)
{
    // -E takes IPMITOOL_PASSWORD before IPMI_PASSWORD: both carry the password, so that neither
    // can come from the agent's own environment instead.
    const QStringList arguments =
        connectionArguments(target) + QStringList{QStringLiteral("-E"), QStringLiteral("--")} + command;
    const ToolCommand ipmitool = ToolCommand::tool(QStringLiteral("ipmitool"), arguments)
                                     .finishWithin(60000)
                                     .withEnvironment(QStringLiteral("IPMI_PASSWORD"), target.password)
                                     .withEnvironment(QStringLiteral("IPMITOOL_PASSWORD"), target.password);
    run = runTool(worker, ipmitool, place);
    if (!run.ended) {
        code = -1;
        error = QCoreApplication::translate("IpmiTool", "IPMITool Error: %1").arg(run.failureText);
        return false;
    }
    if (global::debugMode)
        logAt(place, QCoreApplication::translate("IpmiTool", "The result of executing command error:%1%2")
                         .arg(QStringLiteral("\n"), textUpToNul(run.errorOutput)));
    return true;
}

QString ipmitoolExitError(int status, const IpmiTarget& target, const QStringList& command,
                          const QByteArray& errorOutput)
{
    const QStringList shown = connectionArguments(target) +
                              QStringList{QStringLiteral("-P"), passwordToRequest(target.password)} + command;
    return QStringLiteral("IPMITool Error: (%1) ipmitool %2: %3")
        .arg(QString::number(status), shown.join(QLatin1Char(' ')), textUpToNul(errorOutput))
        .replace(QLatin1Char('\n'), sTextTab);
}

QString ipmitoolErrorForLog(const QString& error)
{
    // An encoded password is at least 21 numbers joined by "%".
    static const QRegularExpression encodedPassword(QStringLiteral("\\b\\d{1,3}(%\\d{1,3}){20,}\\b"));
    return QString(error).replace(encodedPassword, QStringLiteral("***"));
}
