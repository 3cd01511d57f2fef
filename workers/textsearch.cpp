#include "workers/textsearch.h"

#include <QByteArray>
#include <QIODevice>
#include <QTextCodec>
#include <QTextDecoder>

ChunkedTextSearch::ChunkedTextSearch(const QString& needle, Qt::CaseSensitivity sensitivity)
    : needle(needle), sensitivity(sensitivity),
      // A stateful decoder keeps the first bytes of a character cut at the end of a piece.
      decoder(QTextCodec::codecForMib(106)->makeDecoder(QTextCodec::IgnoreHeader))
{
}

ChunkedTextSearch::~ChunkedTextSearch() = default;

qint64 ChunkedTextSearch::feed(const char* bytes, int size)
{
    if (needle.isEmpty())
        return 0;
    const QString text = tail + decoder->toUnicode(bytes, size);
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
