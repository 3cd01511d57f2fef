// Shared settings, constants, the event log, codecs and small request helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QStorageInfo;

struct AgentPrefs
{
    quint16 AGENT_TCPPort = 45668;
    bool AGENT_UsePasswd = false;
    QString AGENT_Passwd;
    bool AGENT_UseIPFilter = false;
    QString AGENT_IPList;
    QString AGENT_LogFile;
    int AGENT_GetSMARTMode = 0;
};

extern const QString AgentIniFile;
extern const QString AgentLogFile;
extern const QString AgentVersion;

// The reply frame.
extern const QString sAgentReplyHdr;
extern const QString sAgentErrorHdr;
extern const QString sDivider;
extern const QString sTextTab;
extern const QString sIdxDiv;

namespace global {
extern AgentPrefs agentPrefs;
extern bool debugMode;
}

// Command marker for messages that do not belong to a request.
#define NOT_COMMAND "NOT COMMAND"

void eventToLog(const QString& text, const char* command, const char* function, const char* file, int line);
// The short layout: timestamp and text.
void eventToLog(const QString& text);

// The settings-file password form: each UTF-16 unit XOR 0x36, in decimal, each followed by "#".
QString encode(const QString& text);
QString decode(const QString& text);

// The IPMI password form of requests: the length (4 bytes, low byte first), a 16-byte salt, then
// the password's bytes each XOR the salt XOR CKeyS, all in decimal joined by "#". The console keeps
// the same key table.
extern const quint8 CKeyS[16];
QString encode128(const QString& password);
QString decode128(const QString& encoded);

// A request flag is true only when the field reads as the integer -1; a field that is not
// an integer at all takes the command's default.
bool requestFlag(const QString& field, bool defaultValue);
uint requestUInt(const QString& field, uint defaultValue);
qlonglong requestLongLong(const QString& field, qlonglong defaultValue);

// Masks a secret for the debug dumps: "***" when set, empty when not.
QString maskedSecret(const QString& secret);

// A mounted volume counts as a disk when it is valid, ready and not a RAM or VM-shared file system.
bool isCountedVolume(const QStorageInfo& volume);
// The volume's device name as text, up to its first NUL.
QString volumeDeviceName(const QStorageInfo& volume);
// The device names of the counted volumes, in mount order; a device mounted twice is there twice.
QStringList countedVolumeDevices();
