/*
 * Builds the agent's help and version texts and prints one of them when the first argument asks
 * for it. The help text takes the settings and log file paths from general.h through arg.
 * printUsageOrVersion compares the argument exactly, writes the chosen text to standard output as
 * UTF-8 and turns the outcome into an exit status.
 */
#include "usage.h"

#include "general.h"

#include <cstdio>
#include <cstring>

QString daemonUsageText()
{
    // %1 and %2 are the only placeholders, filled in that order with the settings file and the log
    // file.
    return QStringLiteral(
               "Usage: hostalyxd [PORT [DEBUG]]\n"
               "       hostalyxd --help | -h | --version\n"
               "\n"
               "The hostalyxd monitoring agent. It forks into the background, writes its process ID to\n"
               "/var/run/hostalyxd.pid and answers console requests over TCP, and echoes UDP datagrams, on\n"
               "the port that its settings file gives (45668 when the file gives none).\n"
               "\n"
               "Arguments:\n"
               "  PORT       a port number; only the log names it (the settings file sets the port)\n"
               "  DEBUG      true (any case) or 1, with a PORT before it and nothing after it:\n"
               "             debug mode, which logs every request, reply and setting (passwords masked)\n"
               "  -h, --help print this help and exit\n"
               "  --version  print the version and exit\n"
               "\n"
               "Files:\n"
               "  %1\n"
               "             settings, group [AGENT]: TCPPort, UsePasswd, Passwd, UseIPFilter, IPList,\n"
               "             AllowActions, AllowSendSets, LogFile, GetSMARTMode\n"
               "  %2\n"
               "             the event log\n"
               "  /var/run/hostalyxd.pid\n"
               "             the process ID of the running agent\n"
               "\n"
               "SIGTERM or SIGINT stop the agent; SIGHUP is ignored. See hostalyxd(8).\n")
        .arg(AgentIniFile, AgentLogFile);
}

QString daemonVersionText()
{
    return QStringLiteral("hostalyxd ") + AgentVersion + QLatin1Char('\n');
}

int printUsageOrVersion(const char* argument)
{
    QString text;
    // These are exact, case-sensitive matches, so "-help" or "--HELP" fall through to -1 and are
    // taken as the port.
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
        text = daemonUsageText();
    else if (std::strcmp(argument, "--version") == 0)
        text = daemonVersionText();
    else
        return -1;
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed flush both give 1.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
