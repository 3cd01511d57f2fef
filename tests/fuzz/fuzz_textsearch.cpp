// The chunked text search of FILEEXISTS: the first line is the needle, the next byte picks the case
// sensitivity, the one after it the piece size, the one after that how many bytes come before the
// search (only a match ending after them counts); the rest is the file. Wherever the pieces are cut,
// the search answers what a search of the whole stream decoded at once answers.
#include "fuzzinput.h"

#include "textsearchreference.h"
#include "workers/textsearch.h"

#include <cstring>

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const QString needle = input.takeLine();
    const Qt::CaseSensitivity sensitivity = (input.takeByte() & 1u) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int pieceSize = int(input.takeByte() % 16u) + 1;
    const uint contextByte = input.takeByte();
    const QByteArray stream = input.rest();
    const int contextBytes = int(contextByte % uint(stream.size() + 1));
    if (needle.isEmpty())
        return 0;

    ChunkedTextSearch pieces(needle, sensitivity);
    bool found = false;
    for (int at = 0; at < stream.size(); at += pieceSize) {
        const int length = qMin(pieceSize, stream.size() - at);
        // The bytes before contextBytes go in as what comes before, those after are searched.
        const int passed = qBound(0, contextBytes - at, length);
        if (passed > 0) {
            std::memcpy(pieces.pieceBuffer(passed), stream.constData() + at, size_t(passed));
            pieces.passPiece(passed);
        }
        if (length > passed)
            found = pieces.feed(stream.constData() + at + passed, length - passed) || found;
    }
    FUZZ_CHECK(found == foundInDecodedText(stream, contextBytes, needle, sensitivity));
    return 0;
}
