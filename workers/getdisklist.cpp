#include "workers/getdisklist.h"

#include "general.h"


GETDISKLIST_Worker::GETDISKLIST_Worker(QTcpSocket* socket) : QObject(nullptr), socket(socket)
{
}

void GETDISKLIST_Worker::process()
{
    disks.clear();
    error.clear();
    getDisks(disks);
    // A device mounted at several places is listed once.
    disks.removeDuplicates();
    emit finished(socket, disks, code, error);
}

void GETDISKLIST_Worker::getDisks(QStringList& disks)
{
    disks.append(countedVolumeDevices());
    if (disks.isEmpty()) {
        code = -1;
        error = QStringLiteral("#") + QString::number(code) + tr(" Disk detection error");
    }
}
