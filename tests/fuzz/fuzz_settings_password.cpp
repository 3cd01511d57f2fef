// The password form of the settings file: any text decodes without harm, and a Latin-1 password
// comes back from its own encoding unchanged.
#include "fuzzinput.h"

#include "general.h"

FUZZ_TARGET
{
    const QString text = FuzzInput(data, size).restText();
    decode(text);
    bool latin1 = true;
    for (const QChar c : text)
        latin1 = latin1 && c.unicode() <= 0xFF;
    if (latin1)
        FUZZ_CHECK(decode(encode(text)) == text);
    return 0;
}
