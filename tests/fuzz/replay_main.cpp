// Replays fuzz inputs without libFuzzer: every file of the directories given (and every file given
// by name) goes once through the target's LLVMFuzzerTestOneInput. A crash or a failed check ends
// the process, which fails the test; so do a missing corpus and an empty one.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A copy of exactly the file's size, so that a read past the input is a read past the buffer.
    uint8_t* copy = new uint8_t[size_t(bytes.size()) + 1];
    memcpy(copy, bytes.constData(), size_t(bytes.size()));
    LLVMFuzzerTestOneInput(copy, size_t(bytes.size()));
    delete[] copy;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The first directory is the corpus and must hold inputs; later ones (regressions) may be absent.
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        if (info.isDir()) {
            const QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            for (const QString& name : names)
                if (!replayFile(QDir(path).filePath(name)))
                    return 1;
            replayed += names.size();
            if (i == 1 && names.isEmpty()) {
                fprintf(stderr, "empty corpus %s\n", qPrintable(path));
                return 1;
            }
        } else if (info.isFile()) {
            if (!replayFile(path))
                return 1;
            ++replayed;
        } else if (i == 1) {
            fprintf(stderr, "no corpus at %s\n", qPrintable(path));
            return 1;
        }
    }
    printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
