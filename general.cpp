/*
 * Shared helpers: fixed file paths and the version, the protocol's header and separator strings,
 * global settings, a log writer serialised across threads, two reversible numeric encodings for
 * stored text and passwords, request-field parsing with defaults, filtering of mounted volumes,
 * and SMART attribute names and raw-value parsing. The log mutex is the only state that changes
 * between calls; everything else is a constant or a table built during static initialisation.
 * AttrNamesArray depends on NullSMARTAttr and UnknownSMARTAttr being defined above it in this
 * file, since initialisation within one file follows definition order.
 */
#include "general.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTextStream>
#include <QVector>

const QString AgentIniFile = QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.ini");
const QString AgentLogFile = QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.log");
const QString AgentVersion = QStringLiteral("8.1");

const QString sAgentReplyHdr = QStringLiteral("AgentReply");
const QString sAgentErrorHdr = QStringLiteral("AgentError");
// sDivider separates the fields of a line, sTextTab the items of a list within a field, and
// sIdxDiv a name from its index within an item.
const QString sDivider = QStringLiteral("$#");
const QString sTextTab = QStringLiteral("$%");
const QString sIdxDiv = QStringLiteral("$:");

namespace global {
AgentPrefs agentPrefs{45668, false, QString(), false, QString(), AgentLogFile, 0, true, true};
bool debugMode = false;
}

// A null pointer gives a null string; any other text is read as UTF-8.
static QString fromCText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// A null pointer counts as "not empty" and shows as an empty field.
static bool isEmptyCText(const char* text)
{
    return text && *text == '\0';
}

// The form depends on what is empty: an empty command gives "stamp text"; a command with an empty
// function gives "stamp (command): text"; otherwise the entry is "stamp (command) (function)
// (file-line): text". The function is checked only when the command is not empty.
void eventToLog(const QString& text, const char* command, const char* function, const char* file, int line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
    QString entry;
    if (isEmptyCText(command))
        entry = QStringLiteral("%1 %2").arg(stamp, text);
    else if (isEmptyCText(function))
        entry = QStringLiteral("%1 (%2): %3").arg(stamp, fromCText(command), text);
    else
        entry = QStringLiteral("%1 (%2) (%3) (%4-%5): %6")
                    .arg(stamp, fromCText(command), fromCText(function), fromCText(file), QString::number(line), text);

    // The file is opened and closed for each entry. The function-local static mutex serialises
    // writers so that entries from concurrent threads do not interleave. If the file cannot be
    // opened, the entry is dropped without notice.
    QFile log(AgentLogFile);
    static QMutex logmutex;
    QMutexLocker lock(&logmutex);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        QTextStream stream(&log);
        stream << entry << Qt::endl;
        log.close();
    }
}

void eventToLog(const QString& text)
{
    // Empty strings, not null pointers, select the shortest form.
    eventToLog(text, "", "", "", 0);
}

// Each character is stored as a decimal number followed by '#': its code XOR 0x36, so 'A' (65)
// becomes "119#". A character above 0xFF is stored as 54, which decodes to the NUL character.
QString encode(const QString& text)
{
    QString stored;
    for (const QChar c : text) {
        const uint number = c.unicode() > 0xFF ? 54u : (c.unicode() ^ 0x36u);
        stored += QString::number(number) + QLatin1Char('#');
    }
    return stored;
}

QString decode(const QString& text)
{
    // Empty parts between '#' are skipped, and only the low eight bits of each result are kept, so
    // "119#" gives "A". A part that is not a number reads as 0 and becomes the character with code
    // 0x36.
    if (text.isEmpty() || text == QLatin1String("#"))
        return QString();
    QString clear;
    const QStringList parts = text.trimmed().split(QLatin1Char('#'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        clear += QChar(ushort((part.toUInt() ^ 0x36u) & 0xFFu));
    return clear;
}

const quint8 CKeyS[16] = {0x1d, 0x6a, 0xc4, 0x82, 0x5e, 0xf0, 0x39, 0xa7,
                          0x0b, 0x93, 0xe5, 0x48, 0x7c, 0x21, 0xd6, 0x5f};

// The result is four bytes of length plus 20, low byte first, then sixteen salts, then one byte
// per character, all as '#'-separated decimals. For "abc" this is "23#0#0#0", sixteen salts and
// three bytes, 23 numbers in all. Only the low eight bits of each character are kept.
QString encode128(const QString& password)
{
    if (password.isEmpty())
        return QString();
    // A generator seeded afresh for every password: each worker thread would otherwise start the
    // same sequence, and every agent would draw the same salts.
    QRandomGenerator generator = QRandomGenerator::securelySeeded();
    const quint32 length = quint32(password.size()) + 20;
    QStringList numbers;
    for (int shift = 0; shift < 32; shift += 8)
        numbers << QString::number((length >> shift) & 0xFFu);
    quint8 key[16];
    for (int i = 0; i < 16; ++i) {
        // bounded(254u) returns 0 to 253, so the salts lie in 1 to 254.
        const quint8 salt = quint8(generator.bounded(254u) + 1);  // never 0, never 255
        key[i] = salt ^ CKeyS[i];
        numbers << QString::number(salt);
    }
    for (int i = 0; i < password.size(); ++i)
        numbers << QString::number(key[i % 16] ^ (password.at(i).unicode() & 0xFFu));
    return numbers.join(QLatin1Char('#'));
}

QString decode128(const QString& encoded)
{
    const QStringList parts = encoded.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    // Four length bytes and the salt come first; the length itself is not trusted.
    if (parts.size() <= 20)
        return QString();
    QVector<quint8> bytes;
    bytes.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.trimmed().toUInt(&ok);
        // A part that is not a number counts as byte 0 instead of making the decoding fail.
        bytes.append(ok ? quint8(value & 0xFFu) : 0);
    }
    quint8 key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = bytes.at(4 + i) ^ CKeyS[i];
    QString password;
    password.reserve(bytes.size() - 20);
    // The password has one character for each number after the first twenty, whatever the length
    // bytes say, and every character lies in 0 to 255.
    for (int k = 0; k + 20 < bytes.size(); ++k)
        password += QChar(ushort(key[k % 16] ^ bytes.at(20 + k)));
    return password;
}

bool requestFlag(const QString& field, bool defaultValue)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    // Only -1 is true: 0, 1 or any other integer is false, and text that is not an integer gives
    // the default.
    return ok ? value == -1 : defaultValue;
}

uint requestUInt(const QString& field, uint defaultValue)
{
    bool ok = false;
    const uint value = field.toUInt(&ok);
    return ok ? value : defaultValue;
}

qlonglong requestLongLong(const QString& field, qlonglong defaultValue)
{
    bool ok = false;
    const qlonglong value = field.toLongLong(&ok);
    return ok ? value : defaultValue;
}

QString maskedSecret(const QString& secret)
{
    // Any non-empty secret shows as "***" whatever its length, and an empty one stays empty, so
    // the output tells only whether a secret is set.
    return secret.isEmpty() ? QString() : QStringLiteral("***");
}

bool isCountedVolume(const QStorageInfo& volume)
{
    const QByteArray type = volume.fileSystemType();
    // A volume counts only if it is valid and ready, is not tmpfs, and has no "hgfs" anywhere in
    // its type.
    return volume.isValid() && volume.isReady() && type != "tmpfs" && !type.contains("hgfs");
}

QString volumeDeviceName(const QStorageInfo& volume)
{
    const QByteArray device = volume.device();
    // The device name ends at the first NUL byte, if there is one.
    const int nul = device.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? device : device.left(nul));
}

QStringList countedVolumeDevices()
{
    QStringList devices;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes)
        if (isCountedVolume(volume))
            devices.append(volumeDeviceName(volume));
    return devices;
}

const QString NullSMARTAttr = QStringLiteral("No attribute");
const QString UnknownSMARTAttr = QStringLiteral("(Unknown attribute)");
const QString mess891 = QCoreApplication::translate("QObject", "Параметр не найден.");
const QString sNVMePrefix = QStringLiteral("nvme");

// Index 0 is "No attribute", and every id from 1 to 251 without a name in the list is "(Unknown
// attribute)". If an id were listed twice, its later entry would win.
static std::array<QString, 252> smartAttrNames()
{
    std::array<QString, 252> names;
    names.fill(UnknownSMARTAttr);
    names[0] = NullSMARTAttr;
    const std::pair<int, const char*> named[] = {
        {1, "Raw Read Error Rate"},
        {2, "Throughput Performance"},
        {3, "Spin Up Time"},
        {4, "Start/Stop Count"},
        {5, "Reallocated Sector Count"},
        {6, "Read Channel Margin"},
        {7, "Seek Error Rate"},
        {8, "Seek Time Performance"},
        {9, "Power On Hours Count"},
        {10, "Spin Retry Count"},
        {11, "Calibration Retry Count (Recalibration Retries)"},
        {12, "Power Cycle Count"},
        {13, "Soft Read Error Rate"},
        {96, "? (Maxtor)"},
        {97, "? (Maxtor)"},
        {98, "? (Maxtor)"},
        {99, "? (Maxtor)"},
        {100, "Erase/Program Cycles"},
        {101, "? (Maxtor)"},
        {103, "Translation Table Rebuild"},
        {170, "Reserved Block Count"},
        {171, "Program Fail Count"},
        {172, "Erase Fail Count"},
        {173, "Wear Leveller Worst Case Erase Count"},
        {174, "Unexpected Power Loss"},
        {175, "Program Fail Count"},
        {176, "Erase Fail Count"},
        {177, "Wear Leveling Count"},
        {178, "Used Reserved Block Count"},
        {179, "Used Reserved Block Count"},
        {180, "Unused Reserved Block Count"},
        {181, "Program Fail Count"},
        {182, "Erase Fail Count"},
        {183, "SATA Downshifts"},
        {184, "End-to-End error"},
        {185, "Head Stability"},
        {186, "Induced Op-Vibration Detection"},
        {187, "Reported Uncorrectable Errors"},
        {188, "Command Timeout"},
        {189, "High Fly Writes"},
        {190, "Airflow Temperature"},
        {191, "G-Sense Error Rate"},
        {192, "Power-Off Retract Cycle"},
        {193, "Load/Unload Cycle Count"},
        {194, "Temperature"},
        {195, "Hardware ECC Covered"},
        {196, "Reallocation Events Count"},
        {197, "Current Pending Sector Count"},
        {198, "Uncorrectable Sector Count"},
        {199, "UltraDMA CRC Error Rate"},
        {200, "Write Error Rate (в WD - MultiZone Error Rate)"},
        {201, "TA Counter Detected"},
        {202, "TA Counter Increased"},
        {203, "Run Out Cancel (Maxtor)"},
        {204, "Shock Count Write Operation (Maxtor)"},
        {205, "Shock Rate Write Operation (Maxtor)"},
        {206, "? (Maxtor)"},
        {207, "Spin High Current (Maxtor)"},
        {208, "Spin Buzz (Maxtor)"},
        {209, "Offline Seek Performance (Maxtor)"},
        {210, "Vibration During Write"},
        {211, "Vibration During Read"},
        {212, "Shock During Write"},
        {220, "Disk Shift"},
        {221, "G-Sense Error Rate (в Hitachi - Shock Sense Error Rate)"},
        {222, "Loaded Hours"},
        {223, "Load/Unload Retry Count"},
        {224, "Load Friction"},
        {225, "Load/Unload Cycle Count"},
        {226, "Load-in Time"},
        {227, "Torque Amplification Count"},
        {228, "Power-Off Retract Count"},
        {229, "? (IBM DTTA)"},
        {230, "GMR Head Amplitude"},
        {231, "SSD Life Left (for HDD: Temperature)"},
        {232, "Available Reserved Space"},
        {233, "Media Wearout Indicator"},
        {234, "Number of uncorrectable ECC errors"},
        {235, "Power Fail Backup Health"},
        {240, "Head Flying Hours (Hitachi)"},
        {241, "Total LBAs Written"},
        {242, "Total LBAs Read"},
        {250, "Read Error Retry Rate"},
        {251, "Free Fall Protection"},
    };
    for (const auto& entry : named)
        names[size_t(entry.first)] = QString::fromUtf8(entry.second);
    return names;
}

// Built once during static initialisation, after NullSMARTAttr and UnknownSMARTAttr, which it
// uses.
const std::array<QString, 252> AttrNamesArray = smartAttrNames();

QString smartAttrName(uint id)
{
    // Ids of 252 or more get the unknown name.
    return id < AttrNamesArray.size() ? AttrNamesArray[id] : UnknownSMARTAttr;
}

unsigned long getNumberFromRawString(const QString& text)
{
    static const QRegularExpression hoursForm(QStringLiteral("^(\\d+)h(\\+|$)"));
    static const QRegularExpression annotation(QStringLiteral("[\\[\\(]"));
    static const QRegularExpression notDigitOrX(QStringLiteral("[^0-9^0x^0X]"));
    static const QRegularExpression hexDigits(QStringLiteral("0[xX]([0-9a-fA-F]*)"));

    QString value = text.trimmed();
    // Power-on and head-flying hours: "20529h+36m+50.802s".
    const QRegularExpressionMatch hours = hoursForm.match(value);
    // The hours form is leading digits, then "h", then "+" or the end: "20529h+36m+50.802s" gives
    // 20529, and "12h" gives 12.
    if (hours.hasMatch())
        return hours.captured(1).toULong();
    // Everything from the first '[' or '(' on is dropped: "45 (Min/Max 20/50)" keeps "45 ".
    const int cut = value.indexOf(annotation);
    if (cut >= 0)
        value.truncate(cut);
    // Thousands separators of any locale, blanks, units and signs go; x stays for the hex prefix.
    const QString digits = QString(value).remove(notDigitOrX);
    bool ok = false;
    unsigned long number = 0;
    // The hex digits are taken from the value after its first "0x", so "0x00FF" gives 255. A value
    // that is empty, fails to parse or overflows gives 0.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = hexDigits.match(value).captured(1).toULong(&ok, 16);
    else
        number = digits.toULong(&ok, 10);
    return ok ? number : 0;
}
