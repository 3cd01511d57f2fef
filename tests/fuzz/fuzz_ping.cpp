// `ping` output: the replies, their TTL and times, and the last other line.
#include "fuzzinput.h"

#include "workers/ping.h"

FUZZ_TARGET
{
    parsePingOutput(FuzzInput(data, size).restText());
    return 0;
}
