#include "install/archiveextractor.h"

#include "foundation/fileoperations.h"
#include "install/bufferedzipsource.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Links followed while resolving one path, as the kernel allows.
constexpr int maxLinks = 40;
// Entry data is streamed through one buffer of this size.
constexpr qint64 bufferSize = 64 * 1024;

// Where a path really leads, resolved by hand from a folder that exists and holds no links: existing links are
// read with readlink and followed, the part that does not exist yet is taken as written. Canonical paths would
// not do: they vanish for dangling links, which later entries may bring to life.
struct Resolution
{
    QString path; // null when the path cannot be resolved
    QString problem;
};

Resolution resolve(const QString &base, const QString &relative)
{
    QStringList done = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList todo = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::reverse(todo.begin(), todo.end());
    bool missing = false;
    int links = 0;
    while (!todo.isEmpty()) {
        const QString step = todo.takeLast();
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // Below a missing folder the step cannot be judged: that folder may later become a link.
            if (missing)
                return { QString(), QStringLiteral("\"..\" below a folder that does not exist") };
            if (!done.isEmpty())
                done.removeLast();
            continue;
        }
        done.append(step);
        if (missing)
            continue;
        const QByteArray native = QFile::encodeName(QLatin1Char('/') + done.join(QLatin1Char('/')));
        struct stat status;
        if (::lstat(native.constData(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                missing = true;
                continue;
            }
            return { QString(), QStringLiteral("lstat: ") + kavlo::utils::osErrorAsString(false) };
        }
        if (!S_ISLNK(status.st_mode))
            continue;
        if (++links > maxLinks)
            return { QString(), QStringLiteral("too many symbolic links") };
        char target[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        if (length < 0 || length >= qsizetype(sizeof target))
            return { QString(), QStringLiteral("readlink: ") + kavlo::utils::osErrorAsString(false) };
        const QString text = QFile::decodeName(QByteArray(target, length));
        done.removeLast();
        if (text.startsWith(QLatin1Char('/')))
            done.clear();
        QStringList steps = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        std::reverse(steps.begin(), steps.end());
        todo.append(steps);
    }
    return { QLatin1Char('/') + done.join(QLatin1Char('/')), QString() };
}

bool isInside(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The process's umask as the kernel reports it (Linux 4.7 and later), or -1. Reading it with umask() would change it
// for a moment for every thread.
int processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Umask:"))
            continue;
        bool ok = false;
        const int mask = line.mid(6).trimmed().toInt(&ok, 8);
        return ok ? mask : -1;
    }
    return -1;
}

// The steps of an entry's name below the target folder, "." steps and empty steps dropped.
QStringList stepsOf(const QString &name)
{
    QStringList steps = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    return steps;
}

// Where an entry goes by the text of its name, for messages.
QString lexicalPath(const QString &target, const QStringList &steps)
{
    return QDir::cleanPath(target + QLatin1Char('/') + steps.join(QLatin1Char('/')));
}

// Why an entry of a path that an existing link holds is refused.
QString overLink(const QString &kind, const QString &lexical, const QString &target)
{
    return QStringLiteral("Forbidden %1 path: \"%2\" \"%3\" (an existing symbolic link)").arg(kind, lexical, target);
}

bool isLink(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Both times of a file or folder at once (access and modification), as the archive records one time only.
void fillTimes(struct timespec (&times)[2], time_t mtime)
{
    times[0].tv_sec = mtime;
    times[0].tv_nsec = 0;
    times[1] = times[0];
}

// Closes an entry's data on every way out; the close reports what the reads could not, a checksum error.
class ZipFile
{
public:
    explicit ZipFile(zip_file_t *file) : m_file(file) { }
    ~ZipFile()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    zip_file_t *get() const { return m_file; }
    int close()
    {
        const int code = zip_fclose(m_file);
        m_file = nullptr;
        return code;
    }

private:
    Q_DISABLE_COPY_MOVE(ZipFile)
    zip_file_t *m_file;
};

} // namespace

ArchiveExtractor::ArchiveExtractor(const QString &zipPath, QObject *parent) : QObject(parent), m_zipPath(zipPath)
{ }

ArchiveExtractor::~ArchiveExtractor()
{
    if (m_archive)
        zip_discard(m_archive);
}

template <typename T>
Result<T> ArchiveExtractor::failureFromZip(const Loc &loc, const QString &text, zip_error_t *error)
{
    if (!error)
        error = zip_get_error(m_archive);
    QString message = text;
    if (!message.isEmpty())
        message += QLatin1String(": ");
    message += QString::fromUtf8(zip_error_strerror(error));

    const int system = zip_error_code_system(error);
    auto fileFailure = [&](int code, QFileDevice::FileError kind) {
        return failure<T>(loc, FileError::fromPosix(m_zipPath, code, message, kind, UserMessage()));
    };
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_RENAME: return fileFailure(system, QFileDevice::RenameError);
    case ZIP_ER_SEEK: return fileFailure(system, QFileDevice::PositionError);
    case ZIP_ER_READ: return fileFailure(system, QFileDevice::ReadError);
    case ZIP_ER_WRITE: return fileFailure(system, QFileDevice::WriteError);
    case ZIP_ER_NOENT: return fileFailure(ENOENT, QFileDevice::OpenError);
    case ZIP_ER_EXISTS: return fileFailure(EEXIST, QFileDevice::OpenError);
    case ZIP_ER_OPEN: return fileFailure(system, QFileDevice::OpenError);
    case ZIP_ER_TMPOPEN: return fileFailure(system, QFileDevice::OpenError);
    case ZIP_ER_REMOVE: return fileFailure(system, QFileDevice::RemoveError);
    case ZIP_ER_TELL: return fileFailure(system, QFileDevice::PositionError);
    default: return failure<T>(loc, message);
    }
}

Result<> ArchiveExtractor::open()
{
    if (m_archive)
        return success();

    zip_error_t error;
    zip_error_init(&error);
    const int fd = ::open(kavlo::utils::nativeFilename(m_zipPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        zip_error_set(&error, ZIP_ER_OPEN, errno);
    else
        m_source = BufferedZipSource::create(fd, &error);
    if (!m_source) {
        const Result<> failed = failureFromZip(LOC, QStringLiteral("Unable to open archive"), &error);
        zip_error_fini(&error);
        return failed;
    }
    zip_error_fini(&error);
    zip_error_init(&error);
    // Consistency checks refuse, among others, two entries of one name.
    m_archive = zip_open_from_source(m_source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_archive) {
        const Result<> failed = failureFromZip(LOC, QStringLiteral("Unable to open archive"), &error);
        zip_error_fini(&error);
        zip_source_free(m_source);
        m_source = nullptr;
        return failed;
    }
    zip_error_fini(&error);
    return success();
}

Result<> ArchiveExtractor::extract(const QDir &target)
{
    const Result<> opened = open();
    if (opened.isError())
        return failure(LOC, opened);

    // Absolute with "." and ".." removed, links kept; resolved like the entries, so that a target reached
    // through a linked ancestor still holds them.
    const QString targetPath = target.absolutePath();
    const Resolution resolvedTarget = resolve(QString(), targetPath);
    if (resolvedTarget.path.isNull()) {
        return failure(LOC,
                QStringLiteral("Target folder \"%1\" cannot be resolved: %2").arg(targetPath, resolvedTarget.problem));
    }

    const Result<QList<Entry>> entries = readEntries(targetPath);
    if (entries.isError())
        return failure(LOC, entries);
    if (entries.value.isEmpty())
        return success();

    m_madeFolders.clear();
    m_umask = processUmask();
    const Result<> made = mkpath(resolvedTarget.path);
    if (made.isError())
        return failure(LOC, made);
    const Result<> room = checkFreeSpace(entries.value, resolvedTarget.path);
    if (room.isError())
        return room;
    QList<FolderTimes> folders;
    for (Entry entry : entries.value) {
        const char *name = zip_get_name(m_archive, entry.index, 0);
        if (!name)
            return failureFromZip(LOC, QStringLiteral("zip_get_name"), nullptr);
        entry.name = QString::fromUtf8(name);
        entry.steps = stepsOf(entry.name);
        const Result<> written = writeEntry(entry, resolvedTarget.path, folders);
        if (written.isError())
            return written;
    }

    // Last and deepest first: everything inside a folder is finished before the folder gets its own mode and time.
    std::stable_sort(folders.begin(), folders.end(),
            [](const FolderTimes &a, const FolderTimes &b) { return a.depth > b.depth; });
    for (const FolderTimes &folder : folders) {
        // Opened without following links, so nothing but the folder itself gets the mode and time. Failures are
        // left as they are: the content is written.
        const int fd
                = ::open(QFile::encodeName(folder.path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fchmod(fd, folder.mode);
        if (folder.hasTime) {
            struct timespec times[2];
            fillTimes(times, folder.mtime);
            ::futimens(fd, times);
        }
        ::close(fd);
    }
    return success();
}

Result<> ArchiveExtractor::checkFreeSpace(const QList<Entry> &entries, const QString &target)
{
    zip_uint64_t declared = 0;
    for (const Entry &entry : entries) {
        if (entry.kind == Kind::Folder)
            continue;
        declared = entry.size > std::numeric_limits<zip_uint64_t>::max() - declared
                ? std::numeric_limits<zip_uint64_t>::max()
                : declared + entry.size;
    }
    struct statvfs info;
    if (::statvfs(QFile::encodeName(target).constData(), &info) != 0)
        return success(); // Unknown: the writes themselves report a full disk.
    const zip_uint64_t available = zip_uint64_t(info.f_bavail) * zip_uint64_t(info.f_frsize);
    if (declared <= available)
        return success();
    return failure(LOC,
            FileError::fromPosix(target, ENOSPC,
                    QStringLiteral("The archive declares %1 bytes, %2 bytes are free").arg(declared).arg(available),
                    QFileDevice::WriteError));
}

Result<QList<ArchiveExtractor::Entry>> ArchiveExtractor::readEntries(const QString &target)
{
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    if (count < 0)
        return failureFromZip<QList<Entry>>(LOC, QStringLiteral("Invalid entires count"), nullptr);
    QList<Entry> entries;
    entries.reserve(count);
    for (zip_int64_t index = 0; index < count; ++index) {
        Result<Entry> entry = readEntry(zip_uint64_t(index), target);
        if (entry.isError())
            return failure<QList<Entry>>(LOC, entry);
        // The list keeps only what is small; libzip holds the name anyway, and gives it again for writing.
        entry.value.name = QString();
        entry.value.steps = QStringList();
        entries.append(std::move(entry.value));
    }
    return success(std::move(entries));
}

Result<ArchiveExtractor::Entry> ArchiveExtractor::readEntry(zip_uint64_t index, const QString &target)
{
    zip_stat_t status;
    if (zip_stat_index(m_archive, index, 0, &status) != 0)
        return failureFromZip<Entry>(LOC, QStringLiteral("Unable to stat entry"), nullptr);
    if ((status.valid & (ZIP_STAT_NAME | ZIP_STAT_INDEX)) != (ZIP_STAT_NAME | ZIP_STAT_INDEX))
        return failure<Entry>(LOC, QStringLiteral("Name or index for ZIP entry is not avaiable"));

    Entry entry;
    entry.index = status.index;
    entry.name = QString::fromUtf8(status.name);
    entry.hasTime = status.valid & ZIP_STAT_MTIME;
    entry.mtime = status.mtime;
    // The declared size bounds what is written, and the whole archive is checked against the free space.
    if (!(status.valid & ZIP_STAT_SIZE))
        return failure<Entry>(LOC, QStringLiteral("Size is not valid: \"%1\"").arg(entry.name));
    entry.size = status.size;

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive, index, ZIP_FL_UNCHANGED, &system, &attributes) != 0)
        return failureFromZip<Entry>(LOC, QStringLiteral("Unable to obtain external attributes"), nullptr);

    // Owner read always, owner execute for folders; set-user-id, set-group-id and sticky bits never.
    if (system == ZIP_OPSYS_UNIX) {
        const mode_t mode = attributes >> 16;
        switch (mode & S_IFMT) {
        case S_IFREG: entry.kind = Kind::File; break;
        case S_IFDIR: entry.kind = Kind::Folder; break;
        case S_IFLNK: entry.kind = Kind::Link; break;
        default: return failure<Entry>(LOC, QStringLiteral("File type is not supported: \"%1\"").arg(entry.name));
        }
        // Group and other never get write (as with a umask of 022): the product's files are signed content
        // that no other local user may change.
        entry.mode = S_IRUSR | (mode & (S_IWUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH));
        if (entry.kind == Kind::Folder)
            entry.mode |= S_IXUSR;
    } else if (system == ZIP_OPSYS_DOS) {
        entry.kind = (attributes & 0x10) ? Kind::Folder : Kind::File;
        entry.mode = S_IRUSR | S_IRGRP | S_IROTH;
        if (!(attributes & 0x01))
            entry.mode |= S_IWUSR;
        if (entry.kind == Kind::Folder)
            entry.mode |= S_IXUSR;
    } else {
        return failure<Entry>(LOC, QStringLiteral("Unsupported external attribute: \"%1\"").arg(entry.name));
    }
    if ((entry.kind == Kind::Folder) != entry.name.endsWith(QLatin1Char('/'))) {
        return failure<Entry>(
                LOC, QStringLiteral("Directory attribute is inconsistant with filename: \"%1\"").arg(entry.name));
    }
    if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE)
        return failure<Entry>(LOC, QStringLiteral("Encrypted entries are not supported: \"%1\"").arg(entry.name));
    if ((status.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(status.comp_method, 0)) {
        return failure<Entry>(LOC,
                QStringLiteral("Compression method %1 is not supported: \"%2\"")
                        .arg(status.comp_method)
                        .arg(entry.name));
    }

    // Only names that stay below the target by their text; where existing links lead is judged while writing.
    if (entry.name.isEmpty() || entry.name.startsWith(QLatin1Char('/'))
            || entry.name.split(QLatin1Char('/')).contains(QLatin1String(".."))) {
        return failure<Entry>(LOC,
                QStringLiteral("Forbidden dir path: \"%1\" \"%2\"")
                        .arg(QDir::cleanPath(QFileInfo(QDir(target), entry.name).absolutePath()), target));
    }
    entry.steps = stepsOf(entry.name);
    // A file or link needs a name of its own; "." or "./" would be the target folder itself.
    if (entry.kind != Kind::Folder && entry.steps.isEmpty()) {
        return failure<Entry>(LOC,
                QStringLiteral("Forbidden file path: \"%1\" \"%2\"")
                        .arg(QDir::cleanPath(QFileInfo(QDir(target), entry.name).absoluteFilePath()), target));
    }
    return success(std::move(entry));
}

Result<> ArchiveExtractor::writeEntry(const Entry &entry, const QString &target, QList<FolderTimes> &folders)
{
    const auto forbiddenFolder = [&](const QString &why) {
        const QString lexical = lexicalPath(target, entry.steps);
        const QString lexicalFolder = entry.kind == Kind::Folder ? lexical : QFileInfo(lexical).path();
        return failure(LOC, QStringLiteral("Forbidden dir path: \"%1\" \"%2\" (%3)").arg(lexicalFolder, target, why));
    };

    QString path = target;
    if (!entry.steps.isEmpty()) {
        // Where a folder leads changes only when a link is made; until then its resolution is kept.
        const QString relative = entry.steps.mid(0, entry.steps.size() - 1).join(QLatin1Char('/'));
        auto known = m_madeFolders.constFind(relative);
        if (known == m_madeFolders.constEnd()) {
            const Resolution folder = resolve(target, relative);
            if (folder.path.isNull())
                return forbiddenFolder(folder.problem);
            if (!isInside(folder.path, target))
                return forbiddenFolder(QStringLiteral("leads to \"%1\"").arg(folder.path));
            const Result<> made = mkpath(folder.path);
            if (made.isError())
                return failure(LOC, made);
            known = m_madeFolders.insert(relative, folder.path);
        }
        path = *known + QLatin1Char('/') + entry.steps.last();
        // Nothing is written through a link, nor gets a folder's mode and time through one. A file finds out when
        // it cannot be made because something is there already.
        if (entry.kind == Kind::Folder && isLink(path))
            return failure(LOC, overLink(QStringLiteral("dir"), lexicalPath(target, entry.steps), target));
    }

    switch (entry.kind) {
    case Kind::Folder: {
        const Result<> made = mkpath(path);
        if (made.isError())
            return failure(LOC, made);
        folders.append(FolderTimes{ path, path.count(QLatin1Char('/')), entry.mode, entry.hasTime, entry.mtime });
        return success();
    }
    case Kind::File: {
        const Result<> written = mkfile(path, entry, target);
        return written.isError() ? failure(LOC, written) : success();
    }
    case Kind::Link: {
        m_madeFolders.clear();
        const Result<> linked = mklink(path, QFileInfo(path).path(), target, entry);
        return linked.isError() ? failure(LOC, linked) : success();
    }
    }
    return success();
}

Result<> ArchiveExtractor::mkpath(const QString &path)
{
    if (QDir(path).mkpath(QStringLiteral(".")))
        return success();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return failure(LOC,
            FileError::fromOsNow(absolute, QStringLiteral("mkpath"),
                    UserMessage(tr("Nepodarilo sa vytvoriť adresár \"%1\".").arg(QDir::toNativeSeparators(absolute)),
                            QString())));
}

Result<> ArchiveExtractor::mkfile(const QString &path, const Entry &entry, const QString &target)
{
    ZipFile data(zip_fopen_index(m_archive, entry.index, 0));
    if (!data.get())
        return failureFromZip(LOC, QStringLiteral("zip_fopen_index"), nullptr);

    // Written straight into its place when nothing is there yet, and removed again when the entry fails. Where
    // something is (a later entry of the same path wins), it is written beside it under a fresh name and renamed
    // over it on success, so the earlier file stays whole until then; a clash of that name with another entry's
    // just takes the next one. A file never opens an existing link (O_EXCL).
    const QByteArray nativePath = QFile::encodeName(path);
    QString temporary;
    int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    if (fd < 0 && errno != EEXIST)
        return failure(LOC, FileError::fromOsNow(path, QStringLiteral("open"), QFileDevice::OpenError));
    if (fd < 0 && isLink(path))
        return failure(LOC, overLink(QStringLiteral("file"), lexicalPath(target, entry.steps), target));
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = QFileInfo(path).path()
                + QStringLiteral("/.kavlo-%1.part")
                          .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
        if (fd < 0 && (errno != EEXIST || attempt == 9))
            return failure(LOC, FileError::fromOsNow(temporary, QStringLiteral("open"), QFileDevice::OpenError));
    }
    const QString filePath = temporary.isEmpty() ? path : temporary;
    const auto discard = [&](const Result<> &failed) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(QFile::encodeName(filePath).constData());
        return failed;
    };

    if (m_buffer.isEmpty())
        m_buffer.resize(bufferSize);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t read = zip_fread(data.get(), m_buffer.data(), m_buffer.size());
        if (read < 0)
            return discard(failureFromZip(LOC, QStringLiteral("zip_fread"), zip_file_get_error(data.get())));
        if (read == 0)
            break;
        // Stopped the moment it passes the size its headers declare: a lying entry cannot fill the disk.
        total += zip_uint64_t(read);
        if (total > entry.size) {
            return discard(failure(LOC,
                    QStringLiteral("Entry \"%1\" is corrupt: its data exceeds its declared size of %2 bytes")
                            .arg(entry.name)
                            .arg(entry.size)));
        }
        for (zip_int64_t offset = 0; offset < read;) {
            const ssize_t written = ::write(fd, m_buffer.constData() + offset, size_t(read - offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                return discard(
                        failure(LOC, FileError::fromOsNow(filePath, QStringLiteral("write"), QFileDevice::WriteError)));
            }
            offset += written;
        }
    }
    if (total != entry.size) {
        return discard(failure(LOC,
                QStringLiteral("Entry \"%1\" is corrupt: its data ends after %2 of its declared %3 bytes")
                        .arg(entry.name)
                        .arg(total)
                        .arg(entry.size)));
    }
    // libzip compares the checksum once the data has been read to its end, and reports it on closing.
    zip_error_t error;
    zip_error_init_with_code(&error, data.close());
    if (zip_error_code_zip(&error) != ZIP_ER_OK) {
        const Result<> failed = failureFromZip(LOC, QStringLiteral("zip_fclose"), &error);
        zip_error_fini(&error);
        return discard(failed);
    }
    zip_error_fini(&error);

    // On the open file: the mode and time reach this file and nothing else. Failures are left as they are.
    // A file made in its place has its mode already, unless the umask took bits from it.
    if (!temporary.isEmpty() || m_umask < 0 || (entry.mode & mode_t(m_umask)) != 0)
        ::fchmod(fd, entry.mode);
    if (entry.hasTime) {
        struct timespec times[2];
        fillTimes(times, entry.mtime);
        ::futimens(fd, times);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return discard(failure(LOC, FileError::fromOsNow(filePath, QStringLiteral("close"), QFileDevice::WriteError)));
    // A rename replaces a file of the same path, never writes through a link.
    if (!temporary.isEmpty() && ::rename(QFile::encodeName(temporary).constData(), nativePath.constData()) != 0)
        return discard(failure(LOC, FileError::fromOsNow(path, QStringLiteral("rename"), QFileDevice::RenameError)));
    return success();
}

Result<QByteArray> ArchiveExtractor::readSmall(const Entry &entry, qint64 limit)
{
    ZipFile data(zip_fopen_index(m_archive, entry.index, 0));
    if (!data.get())
        return failureFromZip<QByteArray>(LOC, QStringLiteral("zip_fopen_index"), nullptr);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const zip_int64_t read = zip_fread(data.get(), buffer, sizeof buffer);
        if (read < 0)
            return failureFromZip<QByteArray>(LOC, QStringLiteral("zip_fread"), zip_file_get_error(data.get()));
        if (read == 0)
            break;
        bytes.append(buffer, read);
        if (bytes.size() > limit)
            return failure<QByteArray>(
                    LOC, QStringLiteral("Entry \"%1\" holds more than %2 bytes").arg(entry.name).arg(limit));
    }
    zip_error_t error;
    zip_error_init_with_code(&error, data.close());
    if (zip_error_code_zip(&error) != ZIP_ER_OK) {
        const Result<QByteArray> failed = failureFromZip<QByteArray>(LOC, QStringLiteral("zip_fclose"), &error);
        zip_error_fini(&error);
        return failed;
    }
    zip_error_fini(&error);
    return success(std::move(bytes));
}

Result<> ArchiveExtractor::mklink(const QString &path, const QString &folder, const QString &target, const Entry &entry)
{
    const Result<QByteArray> data = readSmall(entry, qint64(std::min<zip_uint64_t>(entry.size, PATH_MAX - 1)));
    if (data.isError())
        return failure(LOC, data);
    if (zip_uint64_t(data.value.size()) != entry.size) {
        return failure(LOC,
                QStringLiteral("Entry \"%1\" is corrupt: its data ends after %2 of its declared %3 bytes")
                        .arg(entry.name)
                        .arg(data.value.size())
                        .arg(entry.size));
    }

    // The link may point anywhere inside the target folder, also where nothing is yet; never outside it.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data.value);
    const auto forbidden = [&](const QString &why) {
        return failure(LOC, QStringLiteral("Forbidden link target: \"%1\" \"%2\" (%3)").arg(text, path, why));
    };
    if (decoder.hasError() || data.value.contains('\0'))
        return forbidden(QStringLiteral("not a UTF-8 path"));
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')))
        return forbidden(QStringLiteral("empty or absolute"));
    const Resolution resolved = resolve(folder, text);
    if (resolved.path.isNull())
        return forbidden(resolved.problem);
    if (!isInside(resolved.path, target))
        return forbidden(QStringLiteral("leads to \"%1\"").arg(resolved.path));

    if (::symlink(data.value.constData(), QFile::encodeName(path).constData()) != 0)
        return failure(LOC, FileError::fromOsNow(path, QStringLiteral("symlink")));
    // The link's own time; links have no mode of their own here.
    if (entry.hasTime) {
        struct timespec times[2];
        fillTimes(times, entry.mtime);
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    return success();
}

Result<qint64> ArchiveExtractor::uncompressedSize()
{
    const Result<> opened = open();
    if (opened.isError())
        return failure<qint64>(LOC, opened);
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    if (count < 0)
        return failure<qint64>(LOC, QStringLiteral("Invalid entries count"));
    qint64 total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &status) != 0)
            return failureFromZip<qint64>(LOC, QStringLiteral("Unable to stat entry"), nullptr);
        if (!(status.valid & ZIP_STAT_SIZE))
            return failure<qint64>(LOC, QStringLiteral("Size is not valid"));
        if (status.size > zip_uint64_t(std::numeric_limits<qint64>::max() - total))
            return failure<qint64>(LOC, QStringLiteral("Size is not valid"));
        total += qint64(status.size);
    }
    return success(total);
}
