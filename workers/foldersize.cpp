#include "workers/foldersize.h"

#include "workers/probecommon.h"

FOLDERSIZE_Worker::FOLDERSIZE_Worker(QTcpSocket* socket, const QString& path)
    : QObject(nullptr), socket(socket), path(path)
{
}

void FOLDERSIZE_Worker::process()
{
    error.clear();
    const qlonglong size = getDirSize(path);
    emit finished(socket, size, code, error);
}

qlonglong FOLDERSIZE_Worker::getDirSize(const QString& path)
{
    if (!isDirectoryExist(QFileInfo(path))) {
        code = -1;
        error = QStringLiteral("#") + QString::number(code) + tr(" Error detecting directory size");
        return 0;
    }
    const FolderTally tally = tallyFolder(path, true, true);
    if (!tally.complete) {
        // Cut short by the agent's shutdown: a part of the sum is no size of the folder.
        code = -1;
        error = QStringLiteral("#") + QString::number(code) + tr(" Error detecting directory size");
        return 0;
    }
    return tally.bytes;
}

bool FOLDERSIZE_Worker::isDirectoryExist(const QFileInfo& fi)
{
    return fi.isDir() && fi.exists();
}
