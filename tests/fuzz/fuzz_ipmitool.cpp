// ipmitool output: the `sensor` table and the `sensor get` report read from the same text, and the
// error text with the encoded password masked for the log.
#include "fuzzinput.h"

#include "workers/getipmilist.h"
#include "workers/getipmiparam.h"
#include "workers/ipmitoolrun.h"

FUZZ_TARGET
{
    const QString output = FuzzInput(data, size).restText();
    GETIPMILIST_Worker::parseSensors(output);
    GETIPMIPARAM_Worker::parseSensorValue(output);
    ipmitoolErrorForLog(output);
    return 0;
}
