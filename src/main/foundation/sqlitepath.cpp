#include "foundation/sqlitepath.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const char *const vfsName = "kavlo-folder-fd";
// The longest suffix SQLite adds to a database's name for its companions ("-journal").
constexpr int longestSuffix = 8;

// Names under /proc/self/fd/ are absolute already; following their link would only give back the long path.
int takeNameAsItStands(sqlite3_vfs *, const char *name, int size, char *out)
{
    const size_t length = std::strlen(name);
    if (name[0] != '/' || length >= size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// SQLite's default file layer but for the naming; registered once, never as the default.
bool registerVfs()
{
    static sqlite3_vfs vfs;
    static const bool registered = [] {
        const sqlite3_vfs *base = sqlite3_vfs_find(nullptr);
        if (!base)
            return false;
        vfs = *base;
        vfs.zName = vfsName;
        vfs.pNext = nullptr;
        vfs.xFullPathname = &takeNameAsItStands;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered;
}

// A descriptor of the folder, opened once and kept for the life of the process: SQLite opens its journals by
// name whenever it needs them. -1 when the folder cannot be opened.
int folderDescriptor(const QString &folder)
{
    static QMutex mutex;
    static QHash<QString, int> descriptors;
    QMutexLocker locker(&mutex);
    const auto known = descriptors.constFind(folder);
    if (known != descriptors.constEnd())
        return *known;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        descriptors.insert(folder, fd);
    return fd;
}

} // namespace

SqlitePath::Name SqlitePath::forFile(const QString &path)
{
    if (QFile::encodeName(path).size() + longestSuffix < MaxSqlitePathBytes)
        return { path, QString() };
    const QFileInfo info(path);
    const int fd = folderDescriptor(info.absolutePath());
    // Without them the file is named as it is, and SQLite gives its own error.
    if (fd < 0 || !registerVfs())
        return { path, QString() };
    QUrl uri;
    uri.setScheme(QStringLiteral("file"));
    uri.setPath(QStringLiteral("/proc/self/fd/%1/%2").arg(fd).arg(info.fileName()));
    uri.setQuery(QStringLiteral("vfs=") + QLatin1String(vfsName));
    return { uri.toString(QUrl::FullyEncoded), QStringLiteral("QSQLITE_OPEN_URI") };
}

QString SqlitePath::withOptions(const QString &options, const Name &name)
{
    if (name.connectOptions.isEmpty())
        return options;
    if (options.isEmpty())
        return name.connectOptions;
    return options + QLatin1Char(';') + name.connectOptions;
}
