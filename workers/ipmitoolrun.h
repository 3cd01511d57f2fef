// What the IPMI sensor list and sensor value workers share: the password form of requests, the
// ipmitool run against the controller the console names, and the error text of a failed run.
#pragma once

#include "workers/toolrunner.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// The controller and the credentials from the request, the password decoded.
struct IpmiTarget
{
    QString host;
    QString interface;
    QString user;
    QString password;
    uint port = 623;
};

// A request carries the password encoded, with "%" for each "#" (which separates request fields).
// Rewrites `field` to the encoded form and returns the password; empty when it does not decode.
QString passwordFromRequest(QString& field);
// The password as a request would carry it, with a salt of its own.
QString passwordToRequest(const QString& password);

// Runs "ipmitool -I interface -H host -p port -U user -E -- <command>" for `worker`, waiting up to
// 60 s. The password reaches the tool through its environment, never its argument list, which
// every local user can read; "--" keeps a sensor name that begins with "-" from being read as an
// option. False when the tool did not end: code -1 and "IPMITool Error: " with the runner's text.
bool runIpmitool(QObject* worker, const IpmiTarget& target, const QStringList& command, const LogPlace& place,
                 int& code, QString& error, ToolRun& run);

// "IPMITool Error: (%1) ipmitool" with the arguments as "-P" and a fresh encoding of the password
// would give them, ": " and the tool's standard error, every line feed written as "$%".
QString ipmitoolExitError(int status, const IpmiTarget& target, const QStringList& command,
                          const QByteArray& errorOutput);
// That error text with "***" in place of the encoded password, for the debug log.
QString ipmitoolErrorForLog(const QString& error);
