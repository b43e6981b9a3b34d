#include "foundation/fileoperations.h"

#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool dirRename(QDir &source, QDir target)
{
    constexpr int attempts = 30;
    const QString from = source.absolutePath();
    const QString to = target.absolutePath();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (QDir().rename(from, to))
            return true;
        // Retrying cannot help once the source is gone or the target is taken.
        if (!QFileInfo::exists(from) || QFileInfo::exists(to))
            return false;
        QThread::sleep(1);
    }
    return false;
}

Result<> dirCopy(QDir source, QDir target)
{
    if (!target.mkpath(QStringLiteral(".")))
        return failure(LOC, FileError::fromOsNow(target.absolutePath(), QString(), QFileDevice::UnspecifiedError));

    // Folders first, then files; links, to either, are recreated with the same target text, so a relative
    // link stays relative.
    const QFileInfoList entries = source.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)
            + source.entryInfoList(QDir::Files, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString from = entry.absoluteFilePath();
        const QString to = target.absoluteFilePath(entry.fileName());
        const QString linkTarget = symLinkTarget(from);
        if (!linkTarget.isEmpty()) {
            if (!QFile::link(linkTarget, to))
                return failure(LOC, FileError::fromOsNow(to, QString()));
        } else if (entry.isDir()) {
            Result<> r = dirCopy(QDir(from), QDir(to));
            if (r.isError())
                return r;
            // The folder's own mode once its content is in: a read-only folder would not have taken it.
            struct stat info;
            if (::stat(QFile::encodeName(from).constData(), &info) != 0
                    || ::chmod(QFile::encodeName(to).constData(), info.st_mode & 0777) != 0)
                return failure(LOC, FileError::fromOsNow(to, QString(), QFileDevice::PermissionsError));
        } else {
            QFile file(from);
            if (!file.copy(to))
                return failure(LOC, FileError::fromQtNow(file, QString()));
        }
    }
    return success();
}

QString symLinkTarget(QString path)
{
    const QByteArray name = QFile::encodeName(path);
    // readlink does not say how long a target is: grow the buffer until the whole text fits.
    std::vector<char> buffer(1024);
    for (;;) {
        const ssize_t n = ::readlink(name.constData(), buffer.data(), buffer.size());
        if (n < 1)
            return QString();
        if (static_cast<size_t>(n) < buffer.size())
            return QFile::decodeName(QByteArray(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

QString getCanonicalDirPath(const QString &path)
{
    return QDir(path).absolutePath();
}

namespace {

std::atomic<void (*)(const char *)> removeTreeProbe{ nullptr };

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder `name` in `parent` for reading, never through a link, and gives its owner read, write and
// search rights on it, so that read-only trees unpacked from archives go too. Modes change only on what was
// opened without following links: on the descriptor, or, for a folder its owner cannot read, on the O_PATH
// descriptor through its /proc entry, which names that very folder. -1 when it cannot be opened or is no
// longer the folder `seen` (swapped since it was examined).
int openFolder(int parent, const char *name, const struct stat &seen)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        const int pathFd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (pathFd < 0)
            return -1;
        struct stat info;
        if (::fstat(pathFd, &info) == 0 && sameEntry(info, seen)) {
            char procPath[64];
            std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", pathFd);
            ::chmod(procPath, (info.st_mode & 07777) | S_IRWXU);
        }
        ::close(pathFd);
        fd = ::openat(parent, name, flags);
    }
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !sameEntry(info, seen)) {
        ::close(fd);
        return -1;
    }
    // Only the owner can change the mode; for anyone else the removal below simply fails.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
    return fd;
}

// The names in the open folder, "." and ".." left out; read whole before anything in it changes.
bool readNames(int fd, std::vector<QByteArray> &names)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (::strcmp(entry->d_name, ".") != 0 && ::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

// Removes an entry that is not (or no longer) a folder that can be descended into.
bool removeNonFolder(int parent, const char *name)
{
    struct stat info;
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
    return ::unlinkat(parent, name, flags) == 0 || errno == ENOENT;
}

// One folder on the way down: its identity, which ".." must lead back to, and the names still to remove.
struct Level
{
    dev_t device;
    ino_t inode;
    QByteArray name;
    std::vector<QByteArray> names;
    size_t next = 0;
};

// Removes `name` in `parent` with everything below it. Depth costs memory, not descriptors: only the folder
// being emptied is open; going back up reopens "..", which must be the folder left on the way down.
bool removeEntryAt(int parent, const QByteArray &name)
{
    struct stat info;
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT;

    if (const auto probe = removeTreeProbe.load())
        probe(name.constData());
    int fd = openFolder(parent, name.constData(), info);
    if (fd < 0)
        return removeNonFolder(parent, name.constData());
    bool ok = true;
    std::vector<Level> levels;
    levels.push_back(Level{ info.st_dev, info.st_ino, name, {} });
    ok = readNames(fd, levels.back().names) && ok;

    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next < level.names.size()) {
            const QByteArray child = level.names[level.next++];
            struct stat childInfo;
            if (::fstatat(fd, child.constData(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = errno == ENOENT && ok;
                continue;
            }
            if (!S_ISDIR(childInfo.st_mode)) {
                ok = (::unlinkat(fd, child.constData(), 0) == 0 || errno == ENOENT) && ok;
                continue;
            }
            if (const auto probe = removeTreeProbe.load())
                probe(child.constData());
            const int childFd = openFolder(fd, child.constData(), childInfo);
            if (childFd < 0) {
                ok = removeNonFolder(fd, child.constData()) && ok;
                continue;
            }
            ::close(fd);
            fd = childFd;
            levels.push_back(Level{ childInfo.st_dev, childInfo.st_ino, child, {} });
            ok = readNames(fd, levels.back().names) && ok;
            continue;
        }

        // Everything below this folder has been tried: back up one level and remove it.
        const QByteArray done = level.name;
        levels.pop_back();
        int up = parent;
        if (!levels.empty()) {
            up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat upInfo;
            if (up < 0 || ::fstat(up, &upInfo) != 0 || upInfo.st_dev != levels.back().device
                    || upInfo.st_ino != levels.back().inode) {
                // The tree was moved while being removed: nothing more is removed where it now leads.
                if (up >= 0)
                    ::close(up);
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
        fd = up;
        if (::unlinkat(up, done.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            ok = false;
    }
    return ok;
}

} // namespace

bool removeTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo info(absolute);
    const QByteArray name = QFile::encodeName(info.fileName());
    // The root has no name in a parent.
    if (name.isEmpty())
        return false;
    const int parent = ::open(QFile::encodeName(info.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT;
    const bool ok = removeEntryAt(parent, name);
    ::close(parent);
    return ok;
}

namespace kavlo::utils {
void setRemoveTreeProbe(void (*probe)(const char *name))
{
    removeTreeProbe.store(probe);
}
} // namespace kavlo::utils

bool syncFileSystem(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

bool isStaleTempFile(QString path)
{
    return isStaleTempFile(path, QDateTime::currentDateTime());
}

bool isStaleTempFile(const QString &path, const QDateTime &now)
{
    if (!path.endsWith(QLatin1String(".tmp")))
        return isStaleTempFile(path, QDateTime(), QDateTime(), now);
    const QFileInfo info(path);
    return isStaleTempFile(
            path, info.fileTime(QFileDevice::FileBirthTime), info.fileTime(QFileDevice::FileModificationTime), now);
}

bool isStaleTempFile(
        const QString &path, const QDateTime &birthTime, const QDateTime &modificationTime, const QDateTime &now)
{
    if (path.endsWith(QLatin1String(".del")))
        return true;
    if (!path.endsWith(QLatin1String(".tmp")))
        return false;
    // Many file systems keep no birth time; an unknown time must not let a clean-up delete a
    // folder that another process is still writing.
    const QDateTime created = birthTime.isValid() ? birthTime : modificationTime;
    if (!created.isValid() || !now.isValid())
        return false;
    return created.addDays(1) < now;
}

namespace kavlo::utils {

QByteArray nativeFilename(const QString &path)
{
    return QDir::toNativeSeparators(path).toLocal8Bit();
}

QByteArray nativeFilename(const QFile &file)
{
    return nativeFilename(file.fileName());
}

std::wstring nativeFilenameW(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

std::wstring nativeFilenameW(const QFile &file)
{
    return nativeFilenameW(file.fileName());
}

} // namespace kavlo::utils
