#include "workers/getdiskusage.h"

#include "general.h"
#include "workers/toolrunner.h"


#include <cmath>

namespace {

// Where %util stands in the older fourteen-column layout, whose heading may lack the word.
constexpr int FourteenColumnUtil = 13;

bool isHeading(const QString& line)
{
    return line.startsWith(QLatin1String("Device"), Qt::CaseInsensitive) ||
           line.startsWith(QStringLiteral("Устройство"), Qt::CaseInsensitive);
}

int utilisationColumn(const QString& heading)
{
    // Older iostat prints "Device:".
    const QStringList names = QString(heading).remove(QLatin1Char(':')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int column = names.indexOf(QStringLiteral("%util"));
    return column < 0 ? FourteenColumnUtil : column;
}

void addDeviceLine(const QString& line, int utilColumn, const QStringList& disks, IostatUtilisation& result)
{
    // Localised output writes decimal commas.
    const QStringList fields = QString(line).replace(QLatin1Char(','), QLatin1Char('.'))
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() <= utilColumn)
        return;
    for (const QString& disk : disks) {
        // iostat names the device (sda) that the mounted partition (/dev/sda1) lives on.
        if (disk.contains(fields.at(0))) {
            bool ok = false;
            const double value = fields.at(utilColumn).toDouble(&ok);
            ++result.matchedLines;
            result.sum += ok ? value : 0.0;
            return;
        }
    }
}

} // namespace

int IostatUtilisation::average() const
{
    return matchedLines > 0 ? int(std::lround(sum / matchedLines)) : 0;
}

// iostat -xd 1 3: three reports, each a heading and one line per device, then an empty line.
//   Device            r/s     rkB/s   rrqm/s  %rrqm ...   f/s f_await  aqu-sz  %util
//   vda             60.06   2629.37    14.52  19.47 ...  6.40    0.06    0.04   1.48
// Older sysstat: "Device:         rrqm/s   wrqm/s ... svctm  %util" (fourteen columns);
// Russian locale: "Устройство ..." with values such as "12,50".
IostatUtilisation parseIostatUtilisation(const QString& output, const QStringList& disks)
{
    IostatUtilisation result;
    bool inDeviceBlock = false;
    int utilColumn = FourteenColumnUtil;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (inDeviceBlock) {
            if (line.isEmpty())
                inDeviceBlock = false;
            else
                addDeviceLine(line, utilColumn, disks, result);
        } else if (isHeading(line)) {
            inDeviceBlock = true;
            utilColumn = utilisationColumn(line);
        }
    }
    return result;
}

GETDISKUSAGE_Worker::GETDISKUSAGE_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETDISKUSAGE_Worker::process()
{
    error.clear();
    const QStringList disks = getDiskList();
    if (disks.isEmpty()) {
        code = -2;
        error = tr("Error getting disk information");
        emit finished(socket, 0, code, error);
        return;
    }
    const int usage = getDisksUsageByIOStat(disks);
    emit finished(socket, usage, code, error);
}

QStringList GETDISKUSAGE_Worker::getDiskList()
{
    return countedVolumeDevices();
}

int GETDISKUSAGE_Worker::getDisksUsageByIOStat(QStringList disks)
{
    // The first report covers the time since boot, the next two the last two seconds.
    const ToolRun run =
        runTool(this, ToolCommand::tool(QStringLiteral("iostat"), {QStringLiteral("-xd"), QStringLiteral("1"),
                                                                   QStringLiteral("3")}),
                LOG_PLACE("GETDISKUSAGE", "workers/getdiskusage"));
    if (!run.ended) {
        code = -1;
        error = run.failureText;
        return 0;
    }
    if (code > 0) {
        error = exitCodeError(code);
        return 0;
    }
    if (run.output.isEmpty())
        return 0;
    return parseIostatUtilisation(run.text(), disks).average();
}

void GETDISKUSAGE_Worker::finishedProcess(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    code = exitCode;
}
