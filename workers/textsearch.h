// Searching a growing file for a text, one chunk at a time.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;

// The file is read in chunks of this size; only one chunk and the carried end of the previous one
// are held at a time.
constexpr int ScanChunkSize = 32769;
// Consecutive failed reads before a scan gives up.
constexpr int ScanReadAttempts = 3;

// Searches a stream of UTF-8 bytes fed in pieces for a text, with the answer that searching the
// whole stream decoded at once would give (invalid bytes read as U+FFFD, a byte order mark kept as
// a character, NUL bytes searched like any other). A match is found wherever the pieces were cut:
// across two pieces or inside a multi-byte character split between them.
//
// Most texts are searched on the bytes themselves, which is several times faster than decoding:
// the text's UTF-8 form when case matters; when it does not, every case variant of each character
// (ASCII letters, Cyrillic, also the few variants of another length such as KELVIN SIGN for "k").
// A text that holds U+FFFD or a lone surrogate can match undecodable bytes, so it is searched in
// the decoded text.
class ChunkedTextSearch
{
public:
    ChunkedTextSearch(const QString& needle, Qt::CaseSensitivity sensitivity);
    ~ChunkedTextSearch();
    ChunkedTextSearch(const ChunkedTextSearch&) = delete;
    ChunkedTextSearch& operator=(const ChunkedTextSearch&) = delete;

    // Where to put the next piece, room for `size` bytes; valid until the next call.
    char* pieceBuffer(int size);
    // Searches the `size` bytes just written to pieceBuffer(). True once the text has been found,
    // in this piece or across earlier ones.
    bool searchPiece(int size);
    // Takes the `size` bytes just written to pieceBuffer() as what comes before the bytes to
    // search: a match may begin in them, but only one that ends in a later piece counts.
    void passPiece(int size);
    // Copies the bytes to pieceBuffer() and searches them.
    bool feed(const char* bytes, int size);
    // The most bytes a match can span.
    int longestMatch() const;

    class Engine;

private:
    std::unique_ptr<Engine> engine;
    bool found = false;
};

// Reads the device from its current position up to `end` in chunks of ScanChunkSize and feeds them
// to the search; the bytes before `searchFrom` only as what comes before (passPiece). False when
// the text is not there, the device ends early, reads keep failing (ScanReadAttempts in a row), or
// the thread is asked to stop (checked once per chunk, so that a scan of a huge file never holds
// up the agent's shutdown).
bool searchDevice(QIODevice& device, qint64 searchFrom, qint64 end, ChunkedTextSearch& search);
// Searches from the device's current position up to `end`.
bool searchDevice(QIODevice& device, qint64 end, const QString& needle, Qt::CaseSensitivity sensitivity);
