// What the fuzz targets share: the fuzzer's bytes as the text a parser reads, and for parsers that
// take more than the text, short arguments cut off the front (a line, or a byte).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : bytes(reinterpret_cast<const char*>(data), int(size)) {}

    // The bytes up to the first line feed, as UTF-8 text; all of them when there is none.
    QString takeLine()
    {
        int end = bytes.indexOf('\n', position);
        if (end < 0)
            end = bytes.size();
        const QString line = QString::fromUtf8(bytes.constData() + position, end - position);
        position = qMin(end + 1, bytes.size());
        return line;
    }

    // The next byte, 0 when none is left.
    uint takeByte() { return position < bytes.size() ? uchar(bytes.at(position++)) : 0u; }

    QByteArray rest() const { return bytes.mid(position); }
    // What is left as UTF-8 text, NULs and all: a parser must cope with any text.
    QString restText() const { return QString::fromUtf8(rest()); }

private:
    QByteArray bytes;
    int position = 0;
};

// A property that must hold for every input: a failure aborts, so the fuzzer and the corpus replay
// both report it with the input that broke it.
#define FUZZ_CHECK(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);              \
            abort();                                                                                           \
        }                                                                                                      \
    } while (false)

#define FUZZ_TARGET extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
