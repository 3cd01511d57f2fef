// `sensors -A -u` output as the XML tree: every line kind, and a tree that an XML reader accepts.
#include "fuzzinput.h"

#include "workers/getmbsensorstree.h"
#include "workers/sensorsoutput.h"

#include <QXmlStreamReader>

FUZZ_TARGET
{
    const QString output = FuzzInput(data, size).restText();
    for (const QString& line : output.split(QLatin1Char('\n')))
        readSensorsLine(line);
    const QString tree = buildSensorsTree(output);
    FUZZ_CHECK(!tree.contains(QLatin1Char('\n')));
    if (!tree.isEmpty()) {
        QXmlStreamReader reader(tree);
        while (!reader.atEnd())
            reader.readNext();
        FUZZ_CHECK(!reader.hasError());
    }
    return 0;
}
