// Shared settings, constants, the event log, codecs and small request helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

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
    // Administrator-only switches: when off, the console cannot act on the host (programs,
    // scripts, services, power) or change the settings remotely.
    bool AGENT_AllowActions = true;
    bool AGENT_AllowSendSets = true;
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

// S.M.A.R.T.: the display names of the ATA attribute IDs 0 to 251 (IDs 252 to 255 have none).
extern const QString NullSMARTAttr;
extern const QString UnknownSMARTAttr;
extern const std::array<QString, 252> AttrNamesArray;
// "Parameter not found." Built before any translation is loaded, so it is never translated.
extern const QString mess891;
// A device whose name holds this is an NVMe drive.
extern const QString sNVMePrefix;

// The name of an ATA attribute; UnknownSMARTAttr for an ID past the table.
QString smartAttrName(uint id);
// The number in a raw value as smartctl prints it: "36 (Min/Max 20/45)" is 36, "4,321 [2.21 GB]"
// 4321, "0x1f" 31, "20529h+36m+50.802s" 20529; 0 when there is none.
unsigned long getNumberFromRawString(const QString& text);
