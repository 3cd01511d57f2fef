#include "workers/probecommon.h"

#include <QFile>
#include <QThread>

#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Entries read between two looks at whether the thread was asked to stop.
constexpr int EntriesBetweenStopChecks = 256;

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

DIR* openFolderAt(int parent, const char* name, int flags)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0)
        return nullptr;
    DIR* folder = ::fdopendir(fd);
    if (!folder)
        ::close(fd);
    return folder;
}

} // namespace

FolderTally tallyFolder(const QString& path, bool recursive, bool withSizes)
{
    FolderTally tally;
    // The folders being read, the innermost last.
    std::vector<DIR*> folders;
    if (DIR* top = openFolderAt(AT_FDCWD, QFile::encodeName(path).constData(), 0))
        folders.push_back(top);
    const QThread* thread = QThread::currentThread();
    int untilStopCheck = 1;
    while (!folders.empty()) {
        if (--untilStopCheck <= 0) {
            untilStopCheck = EntriesBetweenStopChecks;
            if (thread->isInterruptionRequested()) {
                tally.complete = false;
                break;
            }
        }
        DIR* folder = folders.back();
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            ::closedir(folder);
            folders.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        unsigned char type = entry->d_type;
        struct stat status;
        bool statusRead = false;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type out of the folder listing.
            if (::fstatat(::dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            statusRead = true;
            type = IFTODT(status.st_mode);
        }
        if (type == DT_LNK)
            continue;
        if (type == DT_DIR) {
            // O_NOFOLLOW: a folder swapped for a link meanwhile is not followed either.
            if (recursive)
                if (DIR* sub = openFolderAt(::dirfd(folder), name, O_NOFOLLOW))
                    folders.push_back(sub);
            continue;
        }
        if (withSizes) {
            if (!statusRead && ::fstatat(::dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since the folder was listed
            tally.bytes = saturatingAdd(tally.bytes, status.st_size);
        }
        ++tally.files;
    }
    for (DIR* folder : folders)
        ::closedir(folder);
    return tally;
}

qint64 saturatingAdd(qint64 sum, qint64 size)
{
    return size > std::numeric_limits<qint64>::max() - sum ? std::numeric_limits<qint64>::max() : sum + size;
}

bool isOnKernelFileSystem(int fd)
{
    // Magic numbers of statfs(2), as in <linux/magic.h>.
    static const quint32 kernelFileSystems[] = {
        0x9fa0,     // proc
        0x62656572, // sysfs
        0x64626720, // debugfs
        0x74726163, // tracefs
        0x73636673, // securityfs
        0x62656570, // configfs
        0xde5e81e4, // efivarfs
        0xcafe4a11, // bpf
        0x27e0eb,   // cgroup
        0x63677270, // cgroup2
        0x6165676c, // pstore
        0xf97cff8c, // selinuxfs
        0x43415d53, // smackfs
        0x42494e4d, // binfmt_misc
        0x65735543, // fusectl
        0x7655821,  // resctrl
        0x6e736673, // nsfs
    };
    struct statfs fileSystem;
    if (::fstatfs(fd, &fileSystem) != 0)
        return false;
    for (quint32 magic : kernelFileSystems)
        if (quint32(fileSystem.f_type) == magic)
            return true;
    return false;
}

uint comparisonCode(uint compareMode, qint64 measured, qint64 threshold)
{
    switch (compareMode) {
    case 0:
        return measured <= threshold ? 3 : 2;
    case 2:
        return measured != threshold ? 7 : 6;
    case 3:
        return measured == threshold ? 9 : 8;
    default:
        return measured >= threshold ? 5 : 4;
    }
}
