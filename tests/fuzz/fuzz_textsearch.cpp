// The chunked text search of FILEEXISTS: the first line is the needle, the next byte picks the case
// sensitivity, the one after it the piece size; the rest is the file. Wherever the pieces are cut,
// the search finds what one search over the whole stream finds.
#include "fuzzinput.h"

#include "workers/textsearch.h"

FUZZ_TARGET
{
    FuzzInput input(data, size);
    const QString needle = input.takeLine();
    const Qt::CaseSensitivity sensitivity = (input.takeByte() & 1u) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int pieceSize = int(input.takeByte() % 16u) + 1;
    const QByteArray stream = input.rest();

    ChunkedTextSearch whole(needle, sensitivity);
    const qint64 expected = whole.feed(stream.constData(), stream.size());

    ChunkedTextSearch pieces(needle, sensitivity);
    qint64 found = -1;
    for (int at = 0; at < stream.size() && found < 0; at += pieceSize)
        found = pieces.feed(stream.constData() + at, qMin(pieceSize, stream.size() - at));
    if (stream.isEmpty())
        found = pieces.feed(stream.constData(), 0);
    FUZZ_CHECK(found == expected);
    return 0;
}
