#include "workers/getfilesize.h"

#include "workers/probecommon.h"

#include <QFileInfo>

namespace {

// Unit 1 is KiB, 2 MiB, 3 GiB; any other unit leaves bytes.
qint64 unitDivisor(unsigned int sizeUnit)
{
    switch (sizeUnit) {
    case 1:
        return Q_INT64_C(1024);
    case 2:
        return Q_INT64_C(1048576);
    case 3:
        return Q_INT64_C(1073741824);
    default:
        return 1;
    }
}

} // namespace

GETFILESIZE_Worker::GETFILESIZE_Worker(QTcpSocket* socket, const QString& path, unsigned int compareMode,
                                       long threshold, unsigned int sizeUnit)
    : QObject(nullptr), socket(socket), path(path), compareMode(compareMode), threshold(threshold),
      sizeUnit(sizeUnit)
{
}

void GETFILESIZE_Worker::process()
{
    error.clear();
    const long size = getFileSize(path, compareMode, threshold, sizeUnit);
    emit finished(socket, size, code, error);
}

long GETFILESIZE_Worker::getFileSize(const QString& path, unsigned int compareMode, long threshold,
                                     unsigned int sizeUnit)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        code = 1;
        return totalFileSize;
    }
    // Whole units, truncated.
    totalFileSize = long(info.size() / unitDivisor(sizeUnit));
    code = int(comparisonCode(compareMode, totalFileSize, threshold));
    return totalFileSize;
}
