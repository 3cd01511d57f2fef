#include "workers/getsmartdrvlist.h"

#include "general.h"
#include "workers/smartreport.h"
#include "workers/toolrunner.h"

#include <QRegularExpression>

#include <cmath>

// smartctl --scan (and --scan -d nvme):
//   /dev/sda -d sat # /dev/sda [SAT], ATA device
//   /dev/nvme0 -d nvme # /dev/nvme0, NVMe device
// --scan-open marks a device it could not open as a comment:
//   # /dev/nvme0 -d nvme # /dev/nvme0, NVMe device open failed: Permission denied
QStringList parseSmartScan(const QString& output)
{
    QStringList devices;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank > 0)
            devices.append(line.left(blank));
    }
    return devices;
}

QString smartCapacityText(const QString& text)
{
    static const QRegularExpression notDigit(QStringLiteral("[^\\d]"));
    bool ok = false;
    const double bytes = text.trimmed().remove(notDigit).toDouble(&ok);
    if (!ok)
        return QString();
    return QString::number(std::trunc(bytes / 1e9), 'g', 6) + QStringLiteral(" GB");
}

namespace {

// The text after `label` up to `end` (all of it when `end` is missing), trimmed; empty when the
// line does not start with the label.
QString labelledText(const QString& line, const QString& label, const QString& end)
{
    if (!line.startsWith(label))
        return QString();
    QString text = line.mid(label.size());
    const int cut = text.indexOf(end);
    if (cut >= 0)
        text.truncate(cut);
    return text.trimmed();
}

QString capacityLineText(const QString& line)
{
    QString text = labelledText(line, QStringLiteral("User Capacity:"), QStringLiteral("bytes"));
    if (text.isEmpty())
        text = labelledText(line, QStringLiteral("Total NVM Capacity:"), QStringLiteral("["));
    if (text.isEmpty())
        text = labelledText(line, QStringLiteral("Namespace 1 Size/Capacity:"), QStringLiteral("["));
    return text;
}

} // namespace

// smartctl -i /dev/sda (ATA; 5.x writes the capacity without the bracket, other locales use
// dots, blanks or apostrophes as thousands separators):
//   Device Model:     SAMSUNG MZ7KH3T8HALS-00005
//   Serial Number:    S47RNA0MC01657
//   Firmware Version: HXM7404Q
//   User Capacity:    3,840,755,982,336 bytes [3.84 TB]
// NVMe: "Model Number:", "Total NVM Capacity:  512,110,190,592 [512 GB]", or only
// "Namespace 1 Size/Capacity:  512,110,190,592 [512 GB]".
SmartDriveInfo parseSmartInfo(const QString& output)
{
    SmartDriveInfo info;
    bool haveModel = false;
    bool haveSerial = false;
    bool haveFirmware = false;
    bool haveCapacity = false;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& rawLine : lines) {
        if (haveModel && haveSerial && haveFirmware && haveCapacity)
            break;
        const QString line = rawLine.trimmed();
        if (!haveModel &&
            (line.startsWith(QLatin1String("Device Model:")) || line.startsWith(QLatin1String("Model Number:")))) {
            info.model = line.mid(13).trimmed();
            haveModel = true;
        } else if (!haveSerial && line.startsWith(QLatin1String("Serial Number:"))) {
            info.serial = line.mid(14).trimmed();
            haveSerial = true;
        } else if (!haveFirmware && line.startsWith(QLatin1String("Firmware Version:"))) {
            info.firmware = line.mid(17).trimmed();
            haveFirmware = true;
        } else if (!haveCapacity) {
            // A capacity line without a number lets a later line give it.
            const QString capacity = capacityLineText(line);
            if (!capacity.isEmpty()) {
                info.capacity = smartCapacityText(capacity);
                haveCapacity = true;
            }
        }
    }
    return info;
}

QString smartDriveEntry(const QString& device, const SmartDriveInfo& info, QString& missingField)
{
    missingField.clear();
    QString serial = info.serial;
    QString model = info.model;
    if (info.firmware.isEmpty())
        missingField = QStringLiteral("firmware_version");
    if (serial.isEmpty()) {
        missingField = QStringLiteral("serial_number");
        serial = device;
    }
    if (model.isEmpty()) {
        missingField = QStringLiteral("model_name");
        model = serial;
    }
    QString entry = serial + QLatin1Char('=') + model + QStringLiteral(" sn: ") + serial;
    if (!info.capacity.isEmpty())
        entry += QStringLiteral(" - ") + info.capacity;
    return entry + QLatin1Char('%') + device;
}

GETSMARTDRVLIST_Worker::GETSMARTDRVLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETSMARTDRVLIST_Worker::process()
{
    drives.clear();
    error.clear();
    QStringList devices;
    getSmartDevices(devices);
    if (code == 0) {
        error.clear();
        getSmartDrivesInfo(devices);
        drives.removeDuplicates();
    }
    emit finished(socket, drives, code, error);
}

void GETSMARTDRVLIST_Worker::getSmartDevices(QStringList& devices)
{
    const QStringList passes[] = {{QStringLiteral("--scan")},
                                  {QStringLiteral("--scan"), QStringLiteral("-d"), QStringLiteral("nvme")}};
    bool firstPass = true;
    for (const QStringList& arguments : passes) {
        const ToolRun run = runTool(this, ToolCommand::tool(QStringLiteral("smartctl"), arguments),
                                    LOG_PLACE("GETSMARTDRVLIST", "workers/getsmartdrvlist"));
        if (!run.ended) {
            code = -1;
            error = run.failureText;
            return;
        }
        if (smartctlFailed(code)) {
            // smartctl before 6.5 knows no NVMe and refuses the second pass: the first one stands.
            if (!firstPass) {
                code = 0;
                return;
            }
            error = QStringLiteral("(%1) smartctl --scan: %2").arg(code).arg(run.text());
            return;
        }
        code = 0;
        devices += parseSmartScan(run.text());
        firstPass = false;
    }
}

void GETSMARTDRVLIST_Worker::getSmartDrivesInfo(const QStringList& devices)
{
    // A drive that cannot be read is left out; it fails the whole list only when no drive was read.
    int failure = 0;
    for (const QString& device : devices) {
        const ToolRun run = runTool(this, ToolCommand::tool(QStringLiteral("smartctl"), {QStringLiteral("-i"), device}),
                                    LOG_PLACE("GETSMARTDRVLIST", "workers/getsmartdrvlist"));
        if (!run.ended) {
            failure = -1;
            error = run.failureText;
            continue;
        }
        if (smartctlFailed(code)) {
            failure = code;
            error = QStringLiteral("(%1) smartctl -i %2: %3").arg(code).arg(device, run.text());
            continue;
        }
        const QString output = run.text();
        if (output.isEmpty())
            continue;
        QString missingField;
        drives.append(smartDriveEntry(device, parseSmartInfo(output), missingField));
        if (!missingField.isEmpty())
            error = mess891 + QLatin1Char(' ') + missingField;
    }
    if (!error.isEmpty())
        error.prepend(tr("S.M.A.R.T.(SMT) Error: "));
    code = drives.isEmpty() ? failure : 0;
}

void GETSMARTDRVLIST_Worker::finishedProcess(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    code = exitCode;
}
