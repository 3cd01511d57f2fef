// A request as a client may send it: the parser, the log text with its secrets masked, the password
// check, and the conversions the command table applies to the fields.
#include "fuzzinput.h"

#include "general.h"
#include "tcpserver.h"
#include "workers/runapp.h"
#include "workers/runscript.h"

FUZZ_TARGET
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const ParsedRequest request = parseRequest(bytes);
    FUZZ_CHECK(request.fields.isEmpty() || request.isWellFormed());
    passwordAdmits(request, true, QStringLiteral("secret"));
    passwordAdmits(request, false, QString());

    const QString logged = requestLogText(bytes);
    // Masking replaces whole fields: the field count stays that of the request.
    FUZZ_CHECK(logged.count(QLatin1Char('#')) == QString::fromUtf8(bytes.constData(), bytes.size()).count(QLatin1Char('#')));

    for (const QString& field : request.fields) {
        requestFlag(field, true);
        requestUInt(field, 7);
        requestLongLong(field, -1);
        FUZZ_CHECK(runAppTimeoutMs(field) >= 0);
        FUZZ_CHECK(scriptTimeoutMs(field) >= 0);
        scriptTextFromRequest(field);
        applicationArguments(field);
    }
    if (request.fields.size() >= 2)
        addressInList(request.fields.at(0), request.fields.at(1));
    return 0;
}
