// Pieces shared by the file and folder probes.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtGlobal>

// Regular files only, hidden and system entries included, symbolic links left out.
inline const QDir::Filters folderWalkFilter = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;

// Calls visit(QFileInfo) for every file the folder probes count, streaming the entries so that a
// large tree is never held in memory. Links to folders are not followed. QDir::System lets broken
// symbolic links through even with NoSymLinks; they are no files and are skipped here.
template <class Visit>
void walkFolderFiles(const QString& path, bool recursive, Visit visit)
{
    QDirIterator entries(path, folderWalkFilter,
                         recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (!entry.isSymLink())
            visit(entry);
    }
}

// The console's comparison of a measured value with its threshold. The code is odd when the
// comparison holds: mode 0 is "at most" (3/2), 1 and every mode above 3 "at least" (5/4),
// 2 "differs" (7/6), 3 "equals" (9/8). Counts and sizes both fit a signed 64-bit value exactly.
uint comparisonCode(uint compareMode, qint64 measured, qint64 threshold);
