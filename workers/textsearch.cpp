#include "workers/textsearch.h"

#include <QByteArray>
#include <QIODevice>
#include <QTextCodec>

namespace {

// How many bytes a UTF-8 sequence that begins with `lead` announces; 1 for a byte that begins none.
int announcedLength(uchar lead)
{
    if (lead >= 0xF0u && lead <= 0xF7u)
        return 4;
    if (lead >= 0xE0u && lead <= 0xEFu)
        return 3;
    if (lead >= 0xC0u && lead <= 0xDFu)
        return 2;
    return 1;
}

// Where a UTF-8 sequence that is still missing bytes begins at the end of `bytes`: the last lead
// byte among the final three when fewer continuation bytes follow it than it announces; `size`
// when the bytes end between characters.
int unfinishedSequenceStart(const char* bytes, int size)
{
    for (int i = size - 1; i >= 0 && i >= size - 3; --i) {
        const uchar byte = uchar(bytes[i]);
        if ((byte & 0xC0u) == 0x80u)
            continue;  // a continuation byte: its lead comes before it
        return size - i < announcedLength(byte) ? i : size;
    }
    return size;
}

// The bytes as text: each byte of an invalid sequence, or of one cut at the end, one U+FFFD; a
// byte order mark kept as a character wherever it stands. The result does not depend on where the
// stream was cut, as long as no character is cut (a decoder that carries a cut sequence over to the
// next piece counts its invalid bytes otherwise).
QString decodeUtf8(const char* bytes, int size)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
    return text + QString(state.remainingChars, QChar::ReplacementCharacter);
}

} // namespace

ChunkedTextSearch::ChunkedTextSearch(const QString& needle, Qt::CaseSensitivity sensitivity)
    : needle(needle), sensitivity(sensitivity)
{
}

ChunkedTextSearch::~ChunkedTextSearch() = default;

qint64 ChunkedTextSearch::feed(const char* bytes, int size)
{
    if (needle.isEmpty())
        return 0;
    QByteArray piece = unfinished;
    piece.append(bytes, size);
    const int complete = unfinishedSequenceStart(piece.constData(), piece.size());
    unfinished = piece.mid(complete);
    const QString text = tail + decodeUtf8(piece.constData(), complete);
    const int hit = text.indexOf(needle, 0, sensitivity);
    if (hit >= 0)
        return tailStart + hit;
    // Case-insensitive matching compares unit by unit, so a match is as long as the needle.
    const int keep = qMin(text.size(), needle.size() - 1);
    tailStart += text.size() - keep;
    tail = text.right(keep);
    return -1;
}

qint64 searchDevice(QIODevice& device, qint64 end, const QString& needle, Qt::CaseSensitivity sensitivity)
{
    ChunkedTextSearch search(needle, sensitivity);
    QByteArray chunk(ScanChunkSize, Qt::Uninitialized);
    int failedReads = 0;
    while (device.pos() < end) {
        const qint64 read = device.read(chunk.data(), qMin<qint64>(ScanChunkSize, end - device.pos()));
        if (read <= 0) {
            // A read error, or a file cut shorter while it was being read.
            if (++failedReads >= ScanReadAttempts)
                return -1;
            continue;
        }
        failedReads = 0;
        const qint64 hit = search.feed(chunk.constData(), int(read));
        if (hit >= 0)
            return hit;
    }
    return -1;
}
