// Searching a growing file for a text, one chunk at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

// The file is read in chunks of this size; only one chunk and its text are held at a time.
constexpr int ScanChunkSize = 32769;
// Consecutive failed reads before a scan gives up.
constexpr int ScanReadAttempts = 3;

// Searches a stream of UTF-8 bytes fed in pieces. A match is found wherever the pieces were cut:
// across two pieces, inside a multi-byte character split between them, or after a NUL byte.
class ChunkedTextSearch
{
public:
    ChunkedTextSearch(const QString& needle, Qt::CaseSensitivity sensitivity);
    ~ChunkedTextSearch();

    // Feeds the next bytes; returns where the first match starts, in UTF-16 units from the start
    // of the stream, or -1 while there is none.
    qint64 feed(const char* bytes, int size);

private:
    QString needle;
    Qt::CaseSensitivity sensitivity;
    // The bytes of a character that the last piece began but did not finish: they are decoded
    // together with the rest of the character, as if the stream had come in one piece.
    QByteArray unfinished;
    // The end of the text already searched, one unit shorter than the needle, so that a match
    // that began there is completed by the next piece.
    QString tail;
    qint64 tailStart = 0;
};

// Reads the device from its current position up to `end` in chunks of ScanChunkSize and searches
// the bytes for the needle. Returns the match position as ChunkedTextSearch does, or -1 when the
// text is not there, the device ends early, or reads keep failing (ScanReadAttempts in a row).
qint64 searchDevice(QIODevice& device, qint64 end, const QString& needle, Qt::CaseSensitivity sensitivity);
