#include "foundation/statefilerepair.h"

#include "foundation/fileerror.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>

namespace {
// The files SQLite keeps beside a database: they belong to that file alone, and a write-ahead log left beside
// a new database would be played into it.
const char *const companions[] = { "-wal", "-journal", "-shm" };

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Removes whatever lies at `path`, a folder with its content too.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

Result<> renameEntry(const QString &from, const QString &to)
{
    if (!entryExists(from))
        return success();
    if (!removeEntry(to) || std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return failure(LOC,
                FileError::fromOsNow(from, QStringLiteral("Could not move the damaged file aside"),
                        QFileDevice::RenameError, UserMessage()));
    return success();
}
} // namespace

StateFileRepair::StateFileRepair(const QString &path, int waitMs)
    : m_path(path), m_guard(std::make_unique<QLockFile>(path + QStringLiteral(".repair")))
{
    // A holder that died leaves its lock file behind; QLockFile takes it over once its process is gone. Asked
    // often: a repair takes moments, and QLockFile's own waits grow to seconds.
    const QDeadlineTimer deadline(waitMs);
    while (!m_guard->tryLock(0) && m_guard->error() == QLockFile::LockFailedError && !deadline.hasExpired())
        QThread::msleep(20);
}

StateFileRepair::~StateFileRepair() = default;

bool StateFileRepair::isHeld() const
{
    return m_guard->isLocked();
}

QString StateFileRepair::damagedCopyPath(const QString &path)
{
    return path + QStringLiteral(".damaged");
}

Result<> StateFileRepair::moveAside()
{
    if (!isHeld())
        return failure(LOC, QStringLiteral("Could not lock the repair of \"%1\"").arg(m_path));
    const QString copy = damagedCopyPath(m_path);
    // The companions go first: a process that makes the file anew meanwhile must find no old log beside it.
    for (const char *suffix : companions) {
        const QString name = QLatin1String(suffix);
        if (name == QLatin1String("-shm")) {
            // Only the readers' shared index: rebuilt from the log, of no use for diagnosis.
            removeEntry(m_path + name);
            removeEntry(copy + name);
            continue;
        }
        // The older copy's companions go too, so the one copy kept is consistent.
        if (!entryExists(m_path + name)) {
            removeEntry(copy + name);
            continue;
        }
        const Result<> moved = renameEntry(m_path + name, copy + name);
        if (moved.isError())
            return moved;
    }
    return renameEntry(m_path, copy);
}

bool StateFileRepair::isDamage(const QSqlError &error)
{
    bool ok = false;
    // The driver reports extended codes, whose low byte is the primary one: SQLITE_CORRUPT, SQLITE_NOTADB.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 11 || code == 26);
}

QString StateFileRepair::notAFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QString();
    if (info.isDir())
        return QStringLiteral("a folder lies there");
    if (!info.isFile())
        return QStringLiteral("no regular file lies there");
    return QString();
}

QString StateFileRepair::tableDamage(const QSqlDatabase &database, const QString &table, const QStringList &columns,
        const QString &key, const QString &keyType, const QString &schema)
{
    const QString shape = QStringLiteral("the table %1 has another shape").arg(table);
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(:table, :schema)")))
        return isDamage(query.lastError()) ? query.lastError().text() : QString();
    query.bindValue(QStringLiteral(":table"), table);
    query.bindValue(QStringLiteral(":schema"), schema);
    if (!query.exec())
        return isDamage(query.lastError()) ? query.lastError().text() : QString();
    QStringList missing = columns;
    int keys = 0;
    bool keyFound = false;
    while (query.next()) {
        const QString name = query.value(0).toString();
        missing.removeAll(name);
        if (query.value(2).toInt() > 0) {
            ++keys;
            keyFound = name == key
                    && (keyType.isEmpty() || query.value(1).toString().compare(keyType, Qt::CaseInsensitive) == 0);
        }
    }
    if (!missing.isEmpty() || keys != 1 || !keyFound)
        return shape;
    query.finish();
    if (!query.exec(QStringLiteral("SELECT count(*) FROM \"%1\".\"%2\"").arg(schema, table)) || !query.next())
        return isDamage(query.lastError()) ? query.lastError().text() : QString();
    return QString();
}
