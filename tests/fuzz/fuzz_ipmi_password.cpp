// The IPMI password form of requests: any field decodes without harm, and a Latin-1 password comes
// back from its own encoding unchanged.
#include "fuzzinput.h"

#include "general.h"
#include "workers/ipmitoolrun.h"

FUZZ_TARGET
{
    const QString text = FuzzInput(data, size).restText();
    decode128(text);
    QString field = text;
    passwordFromRequest(field);
    bool latin1 = true;
    for (const QChar c : text)
        latin1 = latin1 && c.unicode() <= 0xFF;
    if (latin1) {
        FUZZ_CHECK(decode128(encode128(text)) == text);
        QString requestField = passwordToRequest(text);
        FUZZ_CHECK(passwordFromRequest(requestField) == text);
    }
    return 0;
}
