// Pieces shared by the file and folder probes.
#pragma once

#include <QDir>
#include <QtGlobal>

// Regular files only, hidden and system entries included, symbolic links left out.
inline const QDir::Filters folderWalkFilter = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;

// The console's comparison of a measured value with its threshold. The code is odd when the
// comparison holds: mode 0 is "at most" (3/2), 1 and every mode above 3 "at least" (5/4),
// 2 "differs" (7/6), 3 "equals" (9/8). Counts and sizes both fit a signed 64-bit value exactly.
uint comparisonCode(uint compareMode, qint64 measured, qint64 threshold);
