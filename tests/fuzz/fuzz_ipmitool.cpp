// ipmitool output: the `sensor` table and the `sensor get` report read from the same text.
#include "fuzzinput.h"

#include "workers/getipmilist.h"
#include "workers/getipmiparam.h"

FUZZ_TARGET
{
    const QString output = FuzzInput(data, size).restText();
    GETIPMILIST_Worker::parseSensors(output);
    GETIPMIPARAM_Worker::parseSensorValue(output);
    return 0;
}
