// One reading from `sensors -A -u` output; the first line is the sensor asked for
// ("coretemp-isa-0000\Core 0:temp2_input").
#include "fuzzinput.h"

#include "workers/getmbsensorvalue.h"

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const QString sensor = input.takeLine();
    findSensorValue(input.restText(), sensor);
    return 0;
}
