// What the motherboard sensor tree and value commands share: running `sensors -A -u` and reading
// its lines.
#pragma once

#include "workers/toolrunner.h"

#include <QObject>
#include <QString>

// One line of `sensors -A -u`, told apart by its shape:
//   coretemp-isa-0000          the chip: the first line of a block (the readers track that)
//   Core 0:                    a feature label, ending in ":"; some begin with a blank
//    +3.3 Voltage:               (a label set in sensors.conf)
//     temp2_input: 42.000      a reading: indented, sub-feature name, ":", value
//   (fan1)                     a sub-feature that can only be written
// Blocks are separated by an empty line. Without -A an "Adapter: ISA adapter" line follows the chip.
struct SensorsLine
{
    enum Kind { Empty, Label, Reading, Other };
    Kind kind = Other;
    QString text;   // the line, trimmed
    QString label;  // Label: the text without its final ":"
    QString name;   // Reading: the sub-feature name, trimmed
    QString value;  // Reading: the text between the first and the second ":", trimmed
};

SensorsLine readSensorsLine(const QString& line);

// Runs `sensors -A -u` for `worker`; true with its output when it ended with status 0. A run that
// did not end gives code -1 and the runner's text; a status above 0 gives that status as the code
// and "(%1) sensors -A: %2", the whole output with its line feeds written as "$%".
bool runSensors(QObject* worker, const LogPlace& place, int& code, QString& error, QString& output);
