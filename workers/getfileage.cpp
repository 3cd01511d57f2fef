#include "workers/getfileage.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// The console reads 32-bit seconds. A time the file system does not keep (many keep no birth
// time) is sent as 0.
int epochSeconds(const QDateTime& time)
{
    return time.isValid() ? int(time.toSecsSinceEpoch()) : 0;
}

} // namespace

GETFILEAGE_Worker::GETFILEAGE_Worker(QTcpSocket* socket, const QString& path)
    : QObject(nullptr), socket(socket), path(path)
{
}

void GETFILEAGE_Worker::process()
{
    creationDate = 0;
    accessDate = 0;
    writeDate = 0;
    error.clear();
    const bool existed = getFileAge(path, creationDate, accessDate, writeDate);
    emit finished(socket, creationDate, accessDate, writeDate, existed, code, error);
}

bool GETFILEAGE_Worker::getFileAge(const QString& path, int& creationDate, int& accessDate, int& writeDate)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    accessDate = epochSeconds(info.lastRead());
    writeDate = epochSeconds(info.lastModified());
    creationDate = epochSeconds(info.birthTime());
    return true;
}
