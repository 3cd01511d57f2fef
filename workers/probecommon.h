// Pieces shared by the file and folder probes.
#pragma once

#include <QString>
#include <QtGlobal>

// What a folder walk found.
struct FolderTally
{
    quint64 files = 0;
    // The sizes of those files, held at the largest value instead of overflowing.
    qint64 bytes = 0;
    // False when the walk stopped because its thread was asked to stop.
    bool complete = true;
};

// Counts the files under a folder the way the folder probes count them (the Qt filter Files |
// Hidden | System | NoSymLinks): every entry but folders and symbolic links, hidden ones included,
// so FIFOs, sockets and device nodes count as files. Descends into subfolders, hidden ones too,
// when `recursive`; links to folders are never followed; folders that cannot be read are skipped.
// With `withSizes` the files' sizes are summed as well (a stat per file, which counting alone
// does without).
//
// The walk reads the folders with openat/readdir and streams through them, one open folder per
// level of depth, so a large tree is never held in memory. It checks every few hundred entries
// whether its thread was asked to stop (the agent's shutdown), and then returns what it has with
// `complete` false.
FolderTally tallyFolder(const QString& path, bool recursive, bool withSizes);

// The sum of two non-negative sizes, or the largest value where it would overflow.
qint64 saturatingAdd(qint64 sum, qint64 size);

// True for files of the kernel's own file systems (/proc, /sys, debugfs, cgroup, ...). Their
// sizes are made up (/proc/kcore claims about 128 TB) and reading some of them has side effects,
// so the file probes never read them.
bool isOnKernelFileSystem(int fd);

// The console's comparison of a measured value with its threshold. The code is odd when the
// comparison holds: mode 0 is "at most" (3/2), 1 and every mode above 3 "at least" (5/4),
// 2 "differs" (7/6), 3 "equals" (9/8). Counts and sizes both fit a signed 64-bit value exactly.
uint comparisonCode(uint compareMode, qint64 measured, qint64 threshold);
