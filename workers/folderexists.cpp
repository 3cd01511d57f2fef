#include "workers/folderexists.h"

#include "workers/probecommon.h"

#include <limits>

FOLDEREXISTS_Worker::FOLDEREXISTS_Worker(QTcpSocket* socket, const QString& path, const bool& detailedCheck,
                                         const bool& countFiles, unsigned int compareMode, unsigned int threshold,
                                         const bool& recursive)
    : QObject(nullptr), socket(socket), path(path), detailedCheck(detailedCheck), countFiles(countFiles),
      compareMode(compareMode), threshold(threshold), recursive(recursive)
{
}

void FOLDEREXISTS_Worker::process()
{
    error.clear();
    count = getDirInfo(path, detailedCheck, countFiles, compareMode, threshold, recursive);
    emit finished(socket, count, code, error);
}

uint FOLDEREXISTS_Worker::getDirInfo(const QString& path, const bool& detailedCheck, const bool& countFiles,
                                     unsigned int compareMode, unsigned int threshold, const bool& recursive)
{
    const bool exists = isDirectoryExist(QFileInfo(path));
    if (!detailedCheck) {
        code = exists ? 11 : 10;
        return 0;
    }
    if (!exists) {
        code = 1;
        return 0;
    }
    code = 0;
    if (!countFiles)
        return 0;
    const uint files = getDirCountFiles(path, recursive);
    code = comparisonCode(compareMode, files, threshold);
    return files;
}

bool FOLDEREXISTS_Worker::isDirectoryExist(const QFileInfo& fi)
{
    return fi.isDir() && fi.exists();
}

uint FOLDEREXISTS_Worker::getDirCountFiles(const QString& path, const bool& recursive)
{
    // A walk cut short by the agent's shutdown counts the files it saw until then.
    const FolderTally tally = tallyFolder(path, recursive, false);
    return uint(qMin<quint64>(tally.files, std::numeric_limits<uint>::max()));
}
