#include "workers/textsearch.h"

#include <QByteArray>
#include <QIODevice>
#include <QTextCodec>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class ChunkedTextSearch::Engine
{
public:
    virtual ~Engine() = default;
    virtual char* pieceBuffer(int size) = 0;
    // Takes the piece in; searches it when `search`, else keeps it only as what comes before the
    // bytes to search (a match may begin there but must end later).
    virtual bool takePiece(int size, bool search) = 0;
    virtual int longestMatch() const = 0;
};

namespace {

// No character above this one has a case variant; a test walks the whole code space to keep it so.
constexpr uint LastCasedCodePoint = 0x1FFFF;

// Filter bytes compared at once; a character with more variants there is checked byte by byte.
constexpr int MaxKeys = 4;

// A text without U+FFFD and without a lone surrogate matches only where the bytes hold its
// characters, or their case variants, in well-formed UTF-8.
bool isWellFormed(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit == QChar::ReplacementCharacter || unit.isLowSurrogate())
            return false;
        if (unit.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        }
    }
    return true;
}

QByteArray utf8Form(uint codePoint)
{
    QByteArray form;
    if (codePoint < 0x80) {
        form.append(char(codePoint));
    } else if (codePoint < 0x800) {
        form.append(char(0xC0 | (codePoint >> 6)));
        form.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        form.append(char(0xE0 | (codePoint >> 12)));
        form.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        form.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        form.append(char(0xF0 | (codePoint >> 18)));
        form.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        form.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        form.append(char(0x80 | (codePoint & 0x3F)));
    }
    return form;
}

// The characters that QString::indexOf takes for each of the text's characters when case does not
// matter: all those with the same case folding ("k", "K" and KELVIN SIGN; "ж" and "Ж").
QVector<QVector<uint>> caseVariants(const QVector<uint>& codePoints)
{
    QVector<uint> folds;
    for (uint codePoint : codePoints)
        folds.append(QChar::toCaseFolded(codePoint));
    std::sort(folds.begin(), folds.end());
    folds.erase(std::unique(folds.begin(), folds.end()), folds.end());

    QVector<QVector<uint>> byFold(folds.size());
    for (uint c = 0; c <= LastCasedCodePoint; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const uint folded = QChar::toCaseFolded(c);
        const auto fold = std::lower_bound(folds.cbegin(), folds.cend(), folded);
        if (fold != folds.cend() && *fold == folded)
            byFold[int(fold - folds.cbegin())].append(c);
    }
    QVector<QVector<uint>> variants;
    for (uint codePoint : codePoints) {
        if (codePoint > LastCasedCodePoint) {
            variants.append(QVector<uint>{codePoint});
            continue;
        }
        const auto fold = std::lower_bound(folds.cbegin(), folds.cend(), QChar::toCaseFolded(codePoint));
        variants.append(byFold.at(int(fold - folds.cbegin())));
    }
    return variants;
}

bool isKey(uchar byte, const QByteArray& keys)
{
    return keys.contains(char(byte));
}

#if defined(__SSE2__)
// The bytes allowed at one place of a match, tested sixteen at a time: with one test
// (byte | mask) == value where the keys are one byte, or two that differ in one bit (a Latin or
// Cyrillic letter and its capital: "e"/"E" 0x65/0x45, the last bytes of "о"/"О" 0xBE/0x9E);
// else with one comparison per key.
struct KeyTests
{
    __m128i value[MaxKeys];
    __m128i mask;
};

bool fitsOneTest(const QByteArray& keys)
{
    const uchar bit = keys.size() == 2 ? uchar(keys.at(0) ^ keys.at(1)) : 0;
    return keys.size() == 1 || (bit != 0 && (bit & (bit - 1)) == 0);
}

KeyTests oneTest(const QByteArray& keys)
{
    const uchar bit = keys.size() == 2 ? uchar(keys.at(0) ^ keys.at(1)) : 0;
    KeyTests tests;
    tests.value[0] = _mm_set1_epi8(char(uchar(keys.at(0)) | bit));
    tests.mask = _mm_set1_epi8(char(bit));
    return tests;
}

// One comparison per key; unused ones repeat the first key.
KeyTests keyComparisons(const QByteArray& keys)
{
    KeyTests tests;
    for (int k = 0; k < MaxKeys; ++k)
        tests.value[k] = _mm_set1_epi8(keys.at(k < keys.size() ? k : 0));
    tests.mask = _mm_setzero_si128();
    return tests;
}

template <int Comparisons>
inline __m128i passes(__m128i bytes, const KeyTests& tests)
{
    if (Comparisons == 0)
        return _mm_cmpeq_epi8(_mm_or_si128(bytes, tests.mask), tests.value[0]);
    __m128i hit = _mm_cmpeq_epi8(bytes, tests.value[0]);
    for (int k = 1; k < Comparisons; ++k)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, tests.value[k]));
    return hit;
}

// Sixteen start offsets at a time: those where both filter bytes pass their tests (Comparisons 0:
// one masked test each).
template <int Comparisons, class Check>
bool findCandidatesSse2(const uchar* window, int& start, int lastStart, int firstOffset, const KeyTests& first,
                        int lastOffset, const KeyTests& last, Check check)
{
    const uchar* firstBytes = window + firstOffset;
    const uchar* lastBytes = window + lastOffset;
    const auto candidates = [&](int at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstBytes + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastBytes + at));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(passes<Comparisons>(a, first), passes<Comparisons>(b, last))));
    };
    for (; start + 31 <= lastStart; start += 32) {
        unsigned mask = candidates(start) | (candidates(start + 16) << 16);
        while (mask != 0) {
            if (check(start + __builtin_ctz(mask)))
                return true;
            mask &= mask - 1;
        }
    }
    for (; start + 15 <= lastStart; start += 16) {
        unsigned mask = candidates(start);
        while (mask != 0) {
            if (check(start + __builtin_ctz(mask)))
                return true;
            mask &= mask - 1;
        }
    }
    return false;
}
#endif

// Calls check(start) for the start offsets of a `length`-byte match in the window whose bytes at
// firstOffset and lastOffset are among their keys, until one returns true.
template <class Check>
bool findCandidates(const uchar* window, int size, int length, int firstOffset, const QByteArray& firstKeys,
                    int lastOffset, const QByteArray& lastKeys, Check check)
{
    const int lastStart = size - length;
    int start = 0;
#if defined(__SSE2__)
    if (lastStart >= 15) {
        const int keys = qMax(firstKeys.size(), lastKeys.size());
        bool hit = false;
        if (fitsOneTest(firstKeys) && fitsOneTest(lastKeys))
            hit = findCandidatesSse2<0>(window, start, lastStart, firstOffset, oneTest(firstKeys), lastOffset,
                                        oneTest(lastKeys), check);
        else if (keys == 2)
            hit = findCandidatesSse2<2>(window, start, lastStart, firstOffset, keyComparisons(firstKeys), lastOffset,
                                        keyComparisons(lastKeys), check);
        else if (keys <= MaxKeys)
            hit = findCandidatesSse2<MaxKeys>(window, start, lastStart, firstOffset, keyComparisons(firstKeys),
                                              lastOffset, keyComparisons(lastKeys), check);
        if (hit)
            return true;
    }
#endif
    for (; start <= lastStart; ++start)
        if (isKey(window[start + firstOffset], firstKeys) && isKey(window[start + lastOffset], lastKeys) &&
            check(start))
            return true;
    return false;
}

// The search on the bytes. Each character of the text has its forms: its UTF-8 bytes, and when
// case does not matter those of each case variant. Most variants are as long as the character
// ("a"/"A", "ж"/"Ж"); a match made of them has a fixed length, and two of its bytes (the last of
// the first character and the last of the last one) sift the places worth comparing, sixteen
// bytes at a time. A window that holds a variant of another length (KELVIN SIGN for "k", LATIN
// SMALL LETTER LONG S for "s": rare in logs) is searched place by place with every form.
//
// This gives the answer of the decoded text because every form is well-formed UTF-8 that begins
// with a byte no other character continues with, and the decoder reads a well-formed character
// as itself whatever bytes come before it.
class ByteSearch final : public ChunkedTextSearch::Engine
{
public:
    explicit ByteSearch(const QVector<QVector<uint>>& characters)
    {
        int longestMatch = 0;
        for (const QVector<uint>& variants : characters) {
            QVector<QByteArray> all;
            for (uint variant : variants)
                all.append(utf8Form(variant));
            // The length most variants have; on a tie the shorter.
            int usual = 0;
            int usualCount = 0;
            int longest = 0;
            for (const QByteArray& form : all) {
                const int count = int(std::count_if(all.cbegin(), all.cend(),
                                                    [&](const QByteArray& f) { return f.size() == form.size(); }));
                if (count > usualCount || (count == usualCount && form.size() < usual)) {
                    usual = form.size();
                    usualCount = count;
                }
                longest = qMax(longest, form.size());
            }
            QVector<QByteArray> usualForms;
            for (const QByteArray& form : all) {
                if (form.size() == usual)
                    usualForms.append(form);
                else if (!otherForms.contains(form))
                    otherForms.append(form);
            }
            forms.append(all);
            fixedForms.append(usualForms);
            fixedLength += usual;
            longestMatch += longest;
        }
        bool singleForms = true;
        for (const QVector<QByteArray>& usualForms : qAsConst(fixedForms)) {
            singleForms = singleForms && usualForms.size() == 1;
            pattern += usualForms.constFirst();
        }
        if (!singleForms)
            pattern.clear();
        firstOffset = fixedForms.constFirst().constFirst().size() - 1;
        lastOffset = fixedLength - 1;
        firstKeys = lastBytes(fixedForms.constFirst());
        lastKeys = lastBytes(fixedForms.constLast());
        keep = longestMatch - 1;
        // Other forms are looked for by their first two bytes (all of them are two bytes or more).
        for (const QByteArray& form : qAsConst(otherForms)) {
            otherLength = qMin(otherLength, int(form.size()));
            if (!otherFirstKeys.contains(form.at(0)))
                otherFirstKeys.append(form.at(0));
        }
        otherKeyOffset = qMin(1, otherLength - 1);
        for (const QByteArray& form : qAsConst(otherForms))
            if (!otherSecondKeys.contains(form.at(otherKeyOffset)))
                otherSecondKeys.append(form.at(otherKeyOffset));
    }

    char* pieceBuffer(int size) override
    {
        if (buffer.size() < keep + size)
            buffer.resize(keep + size);
        return buffer.data() + keep;
    }

    bool takePiece(int size, bool search) override
    {
        const uchar* window = reinterpret_cast<const uchar*>(buffer.constData()) + keep - tailSize;
        const int windowSize = tailSize + size;
        const qint64 windowStart = taken - tailSize;
        taken += size;
        if (!search)
            contextEnd = taken;
        else if (searchWindow(window, windowSize, int(qMax<qint64>(0, contextEnd - windowStart))))
            return true;
        // The end of this window starts the next one, so that a match cut by a read is whole there.
        tailSize = qMin(keep, windowSize);
        memmove(buffer.data() + keep - tailSize, window + windowSize - tailSize, size_t(tailSize));
        return false;
    }

    int longestMatch() const override { return keep + 1; }

private:
    static QByteArray lastBytes(const QVector<QByteArray>& forms)
    {
        QByteArray keys;
        for (const QByteArray& form : forms)
            if (!keys.contains(form.back()))
                keys.append(form.back());
        return keys;
    }

    // Searches for a match that ends after the first `contextSize` bytes of the window.
    bool searchWindow(const uchar* window, int size, int contextSize) const
    {
        if (!otherForms.isEmpty() && containsOtherForm(window, size))
            return searchEveryPlace(window, size, contextSize);
        const int skipped = qBound(0, contextSize - fixedLength + 1, size);
        const uchar* from = window + skipped;
        return findCandidates(from, size - skipped, fixedLength, firstOffset, firstKeys, lastOffset, lastKeys,
                              [&](int start) { return matchesFixedAt(from + start); });
    }

    bool containsOtherForm(const uchar* window, int size) const
    {
        return findCandidates(window, size, otherLength, 0, otherFirstKeys, otherKeyOffset, otherSecondKeys,
                              [&](int start) {
                                  return std::any_of(otherForms.cbegin(), otherForms.cend(), [&](const QByteArray& f) {
                                      return size - start >= f.size() &&
                                             memcmp(window + start, f.constData(), size_t(f.size())) == 0;
                                  });
                              });
    }

    bool matchesFixedAt(const uchar* place) const
    {
        if (!pattern.isEmpty())
            return memcmp(place, pattern.constData(), size_t(pattern.size())) == 0;
        for (const QVector<QByteArray>& variants : fixedForms) {
            const auto form = std::find_if(variants.cbegin(), variants.cend(), [&](const QByteArray& f) {
                return memcmp(place, f.constData(), size_t(f.size())) == 0;
            });
            if (form == variants.cend())
                return false;
            place += form->size();
        }
        return true;
    }

    bool searchEveryPlace(const uchar* window, int size, int contextSize) const
    {
        const uchar* end = window + size;
        const uchar* contextEnd = window + contextSize;
        for (const uchar* start = window; start < end; ++start) {
            const uchar* place = start;
            bool match = true;
            for (const QVector<QByteArray>& variants : forms) {
                // UTF-8 forms are never prefixes of one another: at most one of them fits here.
                const auto form = std::find_if(variants.cbegin(), variants.cend(), [&](const QByteArray& f) {
                    return end - place >= f.size() && memcmp(place, f.constData(), size_t(f.size())) == 0;
                });
                if (form == variants.cend()) {
                    match = false;
                    break;
                }
                place += form->size();
            }
            if (match && place > contextEnd)
                return true;
        }
        return false;
    }

    QVector<QVector<QByteArray>> forms;      // every form of each character
    QVector<QVector<QByteArray>> fixedForms; // the forms of each character's usual length
    QVector<QByteArray> otherForms;          // forms of another length, of all characters
    int otherLength = 4;                     // the shortest of them
    int otherKeyOffset = 1;
    QByteArray otherFirstKeys;
    QByteArray otherSecondKeys;
    QByteArray pattern;                      // the whole text, when each character has one form
    int fixedLength = 0;
    int firstOffset = 0;
    int lastOffset = 0;
    QByteArray firstKeys;
    QByteArray lastKeys;
    int keep = 0;       // bytes of a window carried into the next: the longest match but one
    QByteArray buffer;  // the carried bytes end at `keep`, the piece follows them
    int tailSize = 0;
    qint64 taken = 0;       // bytes of the stream taken in
    qint64 contextEnd = 0;  // a match must end after this many bytes of the stream
};

// The search in decoded text, for texts that can match undecodable bytes. Each piece is decoded on
// its own, from the start of a character: the first bytes of a character cut at the end of a piece
// are decoded with the next one.
class DecodedSearch final : public ChunkedTextSearch::Engine
{
public:
    DecodedSearch(const QString& needle, Qt::CaseSensitivity sensitivity)
        : needle(needle), sensitivity(sensitivity), codec(QTextCodec::codecForMib(106))
    {
    }

    char* pieceBuffer(int size) override
    {
        if (buffer.size() < MaxHeld + size)
            buffer.resize(MaxHeld + size);
        return buffer.data() + MaxHeld;
    }

    bool takePiece(int size, bool search) override
    {
        const char* bytes = buffer.constData() + MaxHeld - held;
        const int count = held + size;
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = tail + codec->toUnicode(bytes, count, &state);
        held = qBound(0, state.remainingChars, qMin(count, MaxHeld));
        memmove(buffer.data() + MaxHeld - held, bytes + count - held, size_t(held));
        // A match must end after the units of the tail that were passed as context.
        if (search && text.indexOf(needle, qMax(0, contextUnits - needle.size() + 1), sensitivity) >= 0)
            return true;
        // Case-insensitive matching compares unit by unit, so a match is as long as the needle; a
        // character outside the BMP is kept whole, since its low surrogate folds along with it.
        int keep = qMin(text.size(), needle.size() - 1);
        if (keep > 0 && keep < text.size() && text.at(text.size() - keep).isLowSurrogate())
            ++keep;
        const int contextEnd = search ? contextUnits : text.size();
        contextUnits = qMax(0, contextEnd - (text.size() - keep));
        tail = text.right(keep);
        return false;
    }

    // A unit of the text stands for up to three bytes (four for a surrogate pair).
    int longestMatch() const override { return qMax(1, 3 * needle.size()); }

private:
    static constexpr int MaxHeld = 3;  // the first bytes of a four-byte character
    QString needle;
    Qt::CaseSensitivity sensitivity;
    QTextCodec* codec;
    QByteArray buffer;
    int held = 0;
    QString tail;
    int contextUnits = 0;
};

} // namespace

ChunkedTextSearch::ChunkedTextSearch(const QString& needle, Qt::CaseSensitivity sensitivity)
{
    // An empty text is found in the first piece.
    if (needle.isEmpty() || !isWellFormed(needle)) {
        engine.reset(new DecodedSearch(needle, sensitivity));
        return;
    }
    const QVector<uint> codePoints = needle.toUcs4();
    QVector<QVector<uint>> characters;
    if (sensitivity == Qt::CaseSensitive) {
        for (uint codePoint : codePoints)
            characters.append(QVector<uint>{codePoint});
    } else {
        characters = caseVariants(codePoints);
    }
    engine.reset(new ByteSearch(characters));
}

ChunkedTextSearch::~ChunkedTextSearch() = default;

char* ChunkedTextSearch::pieceBuffer(int size)
{
    return engine->pieceBuffer(size);
}

bool ChunkedTextSearch::searchPiece(int size)
{
    if (!found && size > 0)
        found = engine->takePiece(size, true);
    return found;
}

void ChunkedTextSearch::passPiece(int size)
{
    if (!found && size > 0)
        engine->takePiece(size, false);
}

bool ChunkedTextSearch::feed(const char* bytes, int size)
{
    if (found || size <= 0)
        return found;
    memcpy(pieceBuffer(size), bytes, size_t(size));
    return searchPiece(size);
}

int ChunkedTextSearch::longestMatch() const
{
    return engine->longestMatch();
}

bool searchDevice(QIODevice& device, qint64 searchFrom, qint64 end, ChunkedTextSearch& search)
{
    const QThread* thread = QThread::currentThread();
    int failedReads = 0;
    while (device.pos() < end) {
        if (thread->isInterruptionRequested())
            return false;
        const qint64 position = device.pos();
        const bool context = position < searchFrom;
        const int wanted = int(qMin<qint64>(ScanChunkSize, (context ? qMin(searchFrom, end) : end) - position));
        const qint64 read = device.read(search.pieceBuffer(wanted), wanted);
        if (read <= 0) {
            // A read error, or a file cut shorter while it was being read.
            if (++failedReads >= ScanReadAttempts)
                return false;
            continue;
        }
        failedReads = 0;
        if (context)
            search.passPiece(int(read));
        else if (search.searchPiece(int(read)))
            return true;
    }
    return false;
}

bool searchDevice(QIODevice& device, qint64 end, const QString& needle, Qt::CaseSensitivity sensitivity)
{
    ChunkedTextSearch search(needle, sensitivity);
    return searchDevice(device, device.pos(), end, search);
}
