// What `hostalyxd --help` and `hostalyxd --version` print.
#pragma once

#include <QString>

// The usage text: arguments, settings file, log and PID file, signals.
QString daemonUsageText();
// "hostalyxd 8.1".
QString daemonVersionText();

// When `argument` (the first command-line argument) asks for the usage ("--help", "-h") or the
// version ("--version"): prints it on standard output and returns the exit status, 0, or 1 when
// standard output could not be written. Otherwise returns -1 and prints nothing: the argument is
// the port.
int printUsageOrVersion(const char* argument);
