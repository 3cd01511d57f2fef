#include "workers/getdspace.h"

#include "general.h"

#include <QStorageInfo>

GETDSPACE_Worker::GETDSPACE_Worker(QTcpSocket* socket, const QString& device)
    : QObject(nullptr), socket(socket), device(device)
{
}

void GETDSPACE_Worker::process()
{
    code = -1;
    long freeSize = -1;
    long totalSize = -1;
    QString errorMessage = QStringLiteral("#") + QString::number(code) +
                           tr(" No access to the device or the device is missing ") + QLatin1Char('"') + device +
                           QLatin1Char('"');
    // The console names a device as GETDISKLIST lists it, never a mount point.
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        if (isCountedVolume(volume) && volumeDeviceName(volume) == device) {
            code = 0;
            errorMessage.clear();
            totalSize = long(volume.bytesTotal());
            freeSize = long(volume.bytesAvailable());
            break;
        }
    }
    emit finished(socket, freeSize, totalSize, code, errorMessage);
}
