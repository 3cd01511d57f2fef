#include "general.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStorageInfo>
#include <QTextStream>

const QString AgentIniFile = QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.ini");
const QString AgentLogFile = QStringLiteral("/opt/corvanta/vistrel/agent/hostalyx.log");
const QString AgentVersion = QStringLiteral("8.1");

const QString sAgentReplyHdr = QStringLiteral("AgentReply");
const QString sAgentErrorHdr = QStringLiteral("AgentError");
const QString sDivider = QStringLiteral("$#");
const QString sTextTab = QStringLiteral("$%");
const QString sIdxDiv = QStringLiteral("$:");

namespace global {
AgentPrefs agentPrefs{45668, false, QString(), false, QString(), AgentLogFile, 0, true, true};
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
