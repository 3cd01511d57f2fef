#include "general.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTextStream>
#include <QVector>

const QString AgentIniFile = QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.ini");
const QString AgentLogFile = QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.log");
const QString AgentVersion = QStringLiteral("8.1");

const QString sAgentReplyHdr = QStringLiteral("AgentReply");
const QString sAgentErrorHdr = QStringLiteral("AgentError");
const QString sDivider = QStringLiteral("$#");
const QString sTextTab = QStringLiteral("$%");
const QString sIdxDiv = QStringLiteral("$:");

namespace global {
AgentPrefs agentPrefs{45668, false, QString(), false, QString(), AgentLogFile, 0};
bool debugMode = false;
}

static QString fromCText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// A null pointer counts as "not empty" and shows as an empty field.
static bool isEmptyCText(const char* text)
{
    return text && *text == '\0';
}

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
    eventToLog(text, "", "", "", 0);
}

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
        bytes.append(ok ? quint8(value & 0xFFu) : 0);
    }
    quint8 key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = bytes.at(4 + i) ^ CKeyS[i];
    QString password;
    password.reserve(bytes.size() - 20);
    for (int k = 0; k + 20 < bytes.size(); ++k)
        password += QChar(ushort(key[k % 16] ^ bytes.at(20 + k)));
    return password;
}

bool requestFlag(const QString& field, bool defaultValue)
{
    bool ok = false;
    const int value = field.toInt(&ok);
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
    return secret.isEmpty() ? QString() : QStringLiteral("***");
}

bool isCountedVolume(const QStorageInfo& volume)
{
    const QByteArray type = volume.fileSystemType();
    return volume.isValid() && volume.isReady() && type != "tmpfs" && !type.contains("hgfs");
}

QString volumeDeviceName(const QStorageInfo& volume)
{
    const QByteArray device = volume.device();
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
