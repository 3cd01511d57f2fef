#include "workers/fileexists.h"

#include "workers/probecommon.h"
#include "workers/textsearch.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILEEXISTS_Worker::FILEEXISTS_Worker(QTcpSocket* socket, const QString& fileName, const bool& detailedCheck,
                                     const bool& checkContent, const bool& expectFound, const QString& searchString,
                                     const bool& caseIgnore, const bool& isUnicode, long long lastReadPos)
    : QObject(nullptr), socket(socket), fileName(fileName), detailedCheck(detailedCheck),
      checkContent(checkContent), expectFound(expectFound), searchString(searchString), caseIgnore(caseIgnore),
      isUnicode(isUnicode), lastReadPos(lastReadPos)
{
}

void FILEEXISTS_Worker::process()
{
    error.clear();
    getFileInfo(fileName, detailedCheck, checkContent, expectFound, searchString, caseIgnore, isUnicode, filename,
                lastReadPos);
    emit finished(socket, filename, lastReadPos, code, error);
}

void FILEEXISTS_Worker::getFileInfo(const QString& fileName, const bool& detailedCheck, const bool& checkContent,
                                    const bool& expectFound, const QString& searchString, const bool& caseIgnore,
                                    const bool& isUnicode, QString& filename, long long& offset)
{
    const QFileInfo info(fileName);
    const bool exists = isFileExist(info, filename);
    if (!detailedCheck) {
        code = exists ? 9 : 8;
        return;
    }
    if (!exists) {
        code = 1;
        return;
    }
    code = 0;
    if (!checkContent)
        return;
    if (searchString.isEmpty()) {
        code = info.isReadable() ? 2 : 3;
        return;
    }
    const bool found = scanFile(filename, searchString, caseIgnore, isUnicode, offset) >= 0;
    if (expectFound)
        code = found ? 4 : 5;
    else
        code = found ? 7 : 6;
}

bool FILEEXISTS_Worker::isFileExist(const QFileInfo& fi, QString& filename)
{
    if (fi.isFile() && fi.exists()) {
        filename = fi.isSymLink() ? fi.symLinkTarget() : fi.absoluteFilePath();
        return true;
    }
    filename = fi.filePath();
    return false;
}

// Only regular files are read, and none of the kernel's file systems (/proc, /sys, ...), whose
// sizes are made up: /proc/kcore claims about 128 TB and would hold this command's slot for days.
// Such a file counts as one that cannot be opened: "not found", the offset unchanged. So a scan
// reads at most what the file held when it began, and stops at once when the agent shuts down.
int FILEEXISTS_Worker::scanFile(const QString& fileName, const QString& searchString, const bool& caseIgnore,
                                const bool& isUnicode, long long& lastReadPos)
{
    Q_UNUSED(isUnicode)  // the file is read as UTF-8 either way
    if (searchString.isEmpty() || fileName.isEmpty() || !QFile::exists(fileName))
        return -1;
    // O_NONBLOCK: a FIFO put in the file's place since it was looked at must not block the open.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || isOnKernelFileSystem(fd)) {
        ::close(fd);
        return -1;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return -1;
    }
    ChunkedTextSearch search(searchString, caseIgnore ? Qt::CaseInsensitive : Qt::CaseSensitive);
    // Read a little before the offset handed back last time: a line that was half written then is
    // found once its end has arrived, while a match that ended before the offset is not found
    // again.
    const qint64 searchFrom = lastReadPos;
    const qint64 start = lastReadPos > 0 ? qMax<qint64>(0, lastReadPos - (search.longestMatch() - 1)) : lastReadPos;
    if (!file.seek(start))
        return -1;
    // The console gets the end of the file as it stands now and passes it back next time; what is
    // appended during this scan is left for the next one.
    lastReadPos = qMax<qint64>(0, file.size());
    return searchDevice(file, searchFrom, lastReadPos, search) ? 0 : -1;
}
