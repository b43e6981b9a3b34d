/*
 * Collects file, process and system helpers: renaming a folder with retries, copying a tree with
 * links kept as links, reading a link's target, and removing a tree without following links. It
 * also syncs a file system, runs programs and turns their failures into a Result, tells stale
 * temporary files, and writes a text summary of the system. Copying stops at the first failure,
 * while removal carries on and reports at the end. The process helpers block until the program
 * ends.
 */
#include "constants.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Constants::Constants()
{ }

bool dirRename(QDir &source, QDir target)
{
    // Up to 30 tries one second apart, so a rename that fails for a while may still succeed within
    // about half a minute; the calling thread blocks meanwhile.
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
    // The target and its missing parents are made first; a file or link of the same name already
    // there makes that entry's copy fail.
    if (!target.mkpath(QStringLiteral(".")))
        return failure(LOC, FileError::fromOsNow(target.absolutePath(), QString(), QFileDevice::UnspecifiedError));

    // Folders first, then files; links, to either, are recreated with the same target text, so a relative
    // link stays relative.
    const QFileInfoList entries = source.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)
            + source.entryInfoList(QDir::Files, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString from = entry.absoluteFilePath();
        const QString to = target.absoluteFilePath(entry.fileName());
        // Checked before isDir, since QFileInfo follows links: a link to a folder is recreated,
        // not copied into.
        const QString linkTarget = symLinkTarget(from);
        if (!linkTarget.isEmpty()) {
            if (!QFile::link(linkTarget, to))
                return failure(LOC, FileError::fromOsNow(to, QString()));
        } else if (entry.isDir()) {
            Result<> r = dirCopy(QDir(from), QDir(to));
            if (r.isError())
                return r;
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
        // Any error, including a path that is not a link, gives an empty string.
        if (n < 1)
            return QString();
        // A result that fills the buffer may be cut short, so only a shorter one is taken; a
        // 1500-byte target fails at 1024 and fits at 2048.
        if (static_cast<size_t>(n) < buffer.size())
            return QFile::decodeName(QByteArray(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

QString getCanonicalDirPath(const QString &path)
{
    // Only made absolute; links are not resolved, and the folder need not exist.
    return QDir(path).absolutePath();
}

namespace {

bool removeEntryAt(int parent, const char *name)
{
    struct stat info;
    // AT_SYMLINK_NOFOLLOW means a link itself is removed, never what it points to; an entry that
    // is already gone counts as removed.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;

    // Only the owner can change the mode; for anyone else the removal below simply fails.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parent, name, (info.st_mode & 07777) | S_IRWXU, 0);
    bool ok = true;
    // O_NOFOLLOW: a folder swapped for a link since the stat is not descended into.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that cannot be opened is still tried for removal below, which fails if it is not
    // empty.
    if (fd >= 0) {
        DIR *dir = ::fdopendir(fd);
        if (dir) {
            // Names first: the folder is not changed while it is being read.
            std::vector<QByteArray> names;
            while (const dirent *entry = ::readdir(dir)) {
                if (::strcmp(entry->d_name, ".") != 0 && ::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            // ok stands on the right, so every child is tried even after one fails.
            for (const QByteArray &child : names)
                ok = removeEntryAt(::dirfd(dir), child.constData()) && ok;
            ::closedir(dir);
        } else {
            ::close(fd);
            ok = false;
        }
    }
    // AT_REMOVEDIR removes only an empty folder, so a child left behind makes this fail.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return false;
    return ok;
}

} // namespace

bool removeTree(const QString &path)
{
    // An empty path would otherwise mean the current folder.
    if (path.isEmpty())
        return false;
    // Made absolute and cleaned, so the name has no "." or ".." parts and no trailing separator.
    return removeEntryAt(AT_FDCWD, QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath())).constData());
}

bool syncFileSystem(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // syncfs flushes the whole file system that holds path, not only that one file.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

Result<> runProgram(QString program, QStringList arguments)
{
    // QProcess::execute waits for the program to end; it returns -2 when the program cannot start
    // and -1 when it crashes.
    const int code = QProcess::execute(program, arguments);
    if (code == 0)
        return success();
    const QString dev = QStringLiteral("Failed to execute \"%1\" %2 Exit code: %3")
                                .arg(program, arguments.join(QLatin1Char(' ')), QString::number(code));
    UserMessage user;
    // Only a start failure gets a message for the user; other codes carry the developer text
    // alone.
    if (code == -2)
        user = UserMessage(QCoreApplication::translate(
                                   "Utils", "Nepodarilo sa spustiť program \"%1\". Skontrolujte, či je nainštalovaný.")
                                   .arg(program),
                QString());
    return Result<>(LOC, dev, user);
}

Result<> runProgramCaptured(QString program, QStringList arguments)
{
    QProcess process;
    // Output and errors share one channel that is read once at the end; standard input is the null
    // device, so a program reading it gets end of input at once.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // With -1 there is no timeout, so this blocks until the program ends.
    const bool started = process.waitForStarted(-1);
    if (started)
        process.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!output.isEmpty())
        qInfo().noquote() << "Output of" << command << ":\n" << output;
    if (!started)
        return failure(LOC, QStringLiteral("Failed to start \"%1\": %2").arg(command, process.errorString()));
    if (process.exitStatus() != QProcess::NormalExit)
        return failure(LOC, QStringLiteral("\"%1\" crashed").arg(command));
    if (process.exitCode() != 0)
        return failure(LOC, QStringLiteral("\"%1\" ended with exit code %2").arg(command).arg(process.exitCode()));
    return success();
}

bool isStaleTempFile(QString path)
{
    return isStaleTempFile(path, QDateTime::currentDateTime());
}

bool isStaleTempFile(const QString &path, const QDateTime &now)
{
    // Only .tmp names need the file's times; the times are invalid for other names, which are
    // decided by name alone.
    if (!path.endsWith(QLatin1String(".tmp")))
        return isStaleTempFile(path, QDateTime(), QDateTime(), now);
    const QFileInfo info(path);
    return isStaleTempFile(
            path, info.fileTime(QFileDevice::FileBirthTime), info.fileTime(QFileDevice::FileModificationTime), now);
}

bool isStaleTempFile(
        const QString &path, const QDateTime &birthTime, const QDateTime &modificationTime, const QDateTime &now)
{
    // A .del file is stale at any age.
    if (path.endsWith(QLatin1String(".del")))
        return true;
    if (!path.endsWith(QLatin1String(".tmp")))
        return false;
    // Many file systems keep no birth time; an unknown time must not let a clean-up delete a
    // folder that another process is still writing.
    const QDateTime created = birthTime.isValid() ? birthTime : modificationTime;
    if (!created.isValid() || !now.isValid())
        return false;
    // Stale once more than a day old: a file created at 10:00 on Monday is stale after 10:00 on
    // Tuesday.
    return created.addDays(1) < now;
}

QString getSysInfo()
{
    QString out = QStringLiteral("Systémové infromácie\n-----------------------\n");
    const auto line = [&out](const char *label, const QString &value) {
        out += QLatin1String(label) + value + QLatin1Char('\n');
    };
    line("buildAbi: ", QSysInfo::buildAbi());
    line("buildCpuArchitecture: ", QSysInfo::buildCpuArchitecture());
    line("currentCpuArchitecture: ", QSysInfo::currentCpuArchitecture());
    line("kernelType: ", QSysInfo::kernelType());
    line("kernelVersion: ", QSysInfo::kernelVersion());
    line("prettyProductName: ", QSysInfo::prettyProductName());
    line("productType: ", QSysInfo::productType());
    line("productVersion: ", QSysInfo::productVersion());
    return out;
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
