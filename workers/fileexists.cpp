#include "workers/fileexists.h"

#include "workers/textsearch.h"

#include <QFile>

#include <climits>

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

int FILEEXISTS_Worker::scanFile(const QString& fileName, const QString& searchString, const bool& caseIgnore,
                                const bool& isUnicode, long long& lastReadPos)
{
    Q_UNUSED(isUnicode)  // the file is read as UTF-8 either way
    if (searchString.isEmpty() || fileName.isEmpty() || !QFile::exists(fileName))
        return -1;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Start a little before the offset handed back last time: a line that was half written then
    // is found once its end has arrived.
    const qint64 overlap = searchString.toUtf8().size() - 1;
    const qint64 start = lastReadPos > 0 ? qMax<qint64>(0, lastReadPos - overlap) : lastReadPos;
    if (!file.seek(start))
        return -1;
    // The console gets the end of the file as it stands now and passes it back next time; what is
    // appended during this scan is left for the next one.
    lastReadPos = qMax<qint64>(0, file.size());
    const qint64 hit = searchDevice(file, lastReadPos, searchString, caseIgnore ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return hit < 0 ? -1 : int(qMin<qint64>(hit, INT_MAX));
}
