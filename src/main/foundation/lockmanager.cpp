#include "foundation/lockmanager.h"

#include "foundation/database.h"
#include "foundation/fileoperations.h"
#include "foundation/locations.h"
#include "foundation/refreshthread.h"
#include "foundation/sqlitepath.h"
#include "foundation/statefilerepair.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

using PLock = QSharedPointer<LockManager::Lock>;

const QString LockManager::connectionName = QStringLiteral("LOCK_CONNECTION");

namespace {

const QString createTableStatement = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS lock (id INTEGER PRIMARY KEY, path TEXT NOT NULL, type NUMERIC NOT NULL, "
        "valid_to TEXT NOT NULL, bid TEXT, pid TEXT)");
// SQLITE_BUSY (the driver reports extended codes, whose low byte is the primary one): another connection
// kept the write lock through the whole busy time-out.
bool isBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xff) == 5;
}
constexpr int purgeAheadSeconds = 120;
constexpr int moveAttempts = 30;

const QString shutDownText = QStringLiteral("The lock manager has shut down: the process is ending");

// One thread's lock connection. Qt lets a connection be used only by the thread that opened it, so each
// thread has its own, closed and unregistered when the thread ends.
struct ThreadConnection
{
    QString name;
    QSqlDatabase database;

    ~ThreadConnection()
    {
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

QThreadStorage<ThreadConnection *> threadConnections;

// Commits, and rolls back when the commit fails; true when committed.
bool commitOrRollback(QSqlDatabase &database)
{
    if (database.commit())
        return true;
    qWarning() << "Lock transaction could not be committed:" << database.lastError().text();
    database.rollback();
    return false;
}

// A file, folder or link (dangling too) at the path: a rename onto it cannot succeed.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString LockManager::validToText(LockType type)
{
    // UTC with milliseconds and "Z", which SQLite's date functions read as UTC.
    return QDateTime::currentDateTimeUtc().addSecs(type == InstallLock ? 10 : 60).toString(Qt::ISODateWithMs);
}

LockManager::Lock::Lock(qint64 id, LockManager::LockType type, QString key, QString path)
    : m_id(id), m_type(type), m_key(std::move(key)), m_path(std::move(path))
{ }

LockManager::Lock::~Lock()
{
    if (m_committed)
        LockManager::instance()->unlock(m_id, m_type, m_key);
}

LockManager::LockManager() : m_token(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    const SqlitePath::Name name
            = SqlitePath::forFile(QDir(Locations::dirConfig()).absoluteFilePath(QStringLiteral("lock.sqlite")));
    m_database.setDatabaseName(name.databaseName);
    m_database.setConnectOptions(SqlitePath::withOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"), name));
    // Qt makes some of its statics on first use. Made here, before the exit hook is registered, they outlive
    // it: the refresh thread may still use them while the hook joins it.
    QSqlQuery(m_database).lastError();
    validToText(UseLock);
}

namespace {
std::atomic<LockManager *> g_manager{ nullptr };
}

LockManager *LockManager::instance()
{
    // Initialised exactly once, whichever thread comes first; the others wait for it.
    static LockManager *const manager = [] {
        auto *created = new LockManager;
        created->m_refreshThread = new RefreshThread(created);
        g_manager.store(created);
        // Registered after the constructor has set up Qt's SQL registry, so at exit this runs before the
        // registry is torn down. The post routine covers the application object's end, which comes first.
        std::atexit(&LockManager::shutdown);
        qAddPostRoutine(&LockManager::shutdown);
        created->m_refreshThread->start(QThread::InheritPriority);
        return created;
    }();
    return manager;
}

void LockManager::shutdown()
{
    if (LockManager *manager = g_manager.load())
        manager->stop();
}

void LockManager::stop()
{
    // The refresh thread itself cannot wait for its own end; the process ends around it.
    if (QThread::currentThread() == m_refreshThread)
        return;
    QMutexLocker locker(&m_shutdownMutex);
    if (m_shutDown)
        return;
    {
        QMutexLocker listLocker(&m_mutex);
        m_stopping = true;
    }
    // The thread releases the rows still held on its way out.
    m_refreshThread->stop();
    m_shutDown = true;
}

Result<> LockManager::openAndCreateTable(QSqlDatabase &database)
{
    if (!database.open())
        return failureFromSqlDatabase<>(LOC, database, QStringLiteral("Could not open lock database"));
    QSqlQuery query(database);
    // Write-ahead log: a reader never holds up a commit. Synchronous OFF: nothing here ever waits for the disk,
    // not the switch of a new file to the log, the first commit that creates lock.sqlite-wal or the checkpoint
    // of the last connection. Every commit is in the system's cache at once, so all processes see it and a
    // crashed process loses nothing; only a system crash or power cut can lose commits or damage the file, and
    // it ends every process whose locks those were: the rows are worthless then and expire by themselves.
    // Where the log cannot be set (an older process holds the database in a transaction), the rollback journal
    // gets its full syncs back: slower, as sound.
    const bool relaxed = query.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    if (!relaxed)
        qWarning() << failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not relax lock syncs")).trace();
    query.finish();
    bool writeAheadLog = false;
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next()) {
        qWarning() << failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not set lock journal mode")).trace();
    } else if (const QString mode = query.value(0).toString();
               mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << "Lock database stays in journal mode" << mode;
    } else {
        writeAheadLog = true;
    }
    query.finish();
    if (relaxed && !writeAheadLog && !query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        qWarning() << failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not restore lock syncs")).trace();
    query.finish();
    if (!query.exec(createTableStatement)) {
        const auto failed = failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not create lock table"));
        query = QSqlQuery();
        // Closed, so that the next operation opens it and creates the table again.
        database.close();
        return failed;
    }
    return success();
}

namespace {

QString lockFilePath()
{
    return QDir(Locations::dirConfig()).absoluteFilePath(QStringLiteral("lock.sqlite"));
}

// Why the open lock database cannot serve: SQLite finds it damaged, or its table "lock" is not the one this
// program writes (the row id is the lock's identity: only an INTEGER PRIMARY KEY column is that).
QString lockTableDamage(const QSqlDatabase &database)
{
    return StateFileRepair::tableDamage(database, QStringLiteral("lock"),
            { QStringLiteral("id"), QStringLiteral("path"), QStringLiteral("type"), QStringLiteral("valid_to"),
                    QStringLiteral("bid") },
            QStringLiteral("id"), QStringLiteral("INTEGER"));
}

// Why the lock database that could not be opened is damaged; empty when it failed for another reason (no
// room, no permission), which making it anew would not mend.
QString lockFileDamage(QSqlDatabase &database)
{
    if (const QString notFile = StateFileRepair::notAFile(lockFilePath()); !notFile.isEmpty())
        return notFile;
    if (!database.isOpen() && !database.open())
        return QString();
    QString damage;
    {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))
                && StateFileRepair::isDamage(query.lastError()))
            damage = query.lastError().text();
    }
    database.close();
    return damage;
}

// The system's reason, naming the file, why the lock database cannot be used: it cannot be opened for writing
// (as SQLite opens it), or its disk is full. Null when neither holds and the failure is SQLite's own.
FileError systemReason(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return FileError::fromPosix(
                path, errno, QStringLiteral("Could not open lock database"), QFileDevice::OpenError);
    ::close(fd);
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &disk) == 0 && disk.f_bavail == 0) {
        const FileError full = FileError::fromPosix(
                path, ENOSPC, QStringLiteral("Could not write lock database"), QFileDevice::WriteError);
        return FileError(full.devMessage(),
                UserMessage(full.userMessage().toString(),
                        QCoreApplication::translate("InstallationManager", "Skontrolujte miesto na disku.")));
    }
    return FileError();
}

// The failure to open the lock database, with the file and the system's reason for the user.
Result<> withSystemReason(const Result<> &failed)
{
    const FileError reason = systemReason(lockFilePath());
    if (reason.isNull())
        return failed;
    return Result<>(LOC, reason.devMessage(), reason.userMessage(), failed);
}

} // namespace

Result<> LockManager::openConnection(QSqlDatabase &database)
{
    if (database.isOpen())
        return success();
    const auto attempt = [&database](QString &damage) {
        Result<> opened = openAndCreateTable(database);
        damage = opened.isSuccess() ? lockTableDamage(database) : lockFileDamage(database);
        if (!damage.isEmpty())
            database.close();
        return opened;
    };
    QString damage;
    Result<> opened = attempt(damage);
    if (opened.isSuccess() && damage.isEmpty())
        return opened;

    // Its rows expire by themselves, so a lock database that cannot serve is made anew. Another process may be
    // doing so right now (and a connection to the file it moves away fails): once it is our turn, the file is
    // looked at again.
    const QString path = lockFilePath();
    const QString text = QStringLiteral("Could not repair the damaged lock database \"%1\"").arg(path);
    StateFileRepair repair(path);
    // Without the turn (other processes' repairs and their waits for the write lock took long), it is only
    // looked at again.
    opened = attempt(damage);
    if (repair.isHeld() && !damage.isEmpty()) {
        const Result<> moved = repair.moveAside();
        if (moved.isError())
            return failure(LOC, text, moved);
        qWarning().noquote() << QStringLiteral("Lock database \"%1\" was damaged (%2): kept as \"%3\" and made anew")
                                        .arg(path, damage, StateFileRepair::damagedCopyPath(path));
        opened = attempt(damage);
    }
    if (!damage.isEmpty())
        return failure(LOC, text, failure(LOC, damage));
    return opened.isError() ? withSystemReason(opened) : opened;
}

Result<QSqlDatabase> LockManager::threadConnection()
{
    ThreadConnection *connection = threadConnections.localData();
    if (!connection) {
        static QAtomicInteger<quint64> counter;
        connection = new ThreadConnection;
        connection->name = connectionName + QLatin1Char(':') + QString::number(++counter);
        connection->database = QSqlDatabase::cloneDatabase(connectionName, connection->name);
        threadConnections.setLocalData(connection);
    }
    QSqlDatabase &database = connection->database;
    const Result<> opened = openConnection(database);
    if (opened.isError())
        return failure<QSqlDatabase>(LOC, opened);
    return success(database);
}

Result<> LockManager::openTransaction(QSqlQuery &query, const std::function<bool()> &giveUp)
{
    forever
    {
        if (query.exec(QStringLiteral("BEGIN IMMEDIATE TRANSACTION")))
            return success();
        if (!isBusy(query.lastError()))
            return failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not start lock transaction"));
        if (giveUp && giveUp())
            return failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not start lock transaction"));
        qWarning() << "Lock database is locked. Retrying...";
    }
}

Result<PLock> LockManager::createAndInsertLock(QSqlQuery &query, const QString &path, LockType type)
{
    // bid carries the lock's own key: ids are reused, also by this process's own later locks.
    if (!query.prepare(
                QStringLiteral("INSERT INTO lock (path, type, valid_to, bid) VALUES (:path, :type, :valid_to, :bid)")))
        return failureFromSqlQuery<PLock>(LOC, query, QString());
    query.bindValue(QStringLiteral(":path"), path);
    query.bindValue(QStringLiteral(":type"), static_cast<int>(type));
    query.bindValue(QStringLiteral(":valid_to"), validToText(type));
    const QString key = m_token + QLatin1Char(':') + QString::number(++m_lastKey);
    query.bindValue(QStringLiteral(":bid"), key);
    if (!query.exec())
        return failureFromSqlQuery<PLock>(LOC, query, QString());
    const qint64 id = query.lastInsertId().toLongLong();
    query.finish();
    return success(PLock(new Lock(id, type, key, path)));
}

Result<bool> LockManager::findLock(
        QSqlQuery &query, const QString &path, std::optional<LockType> type, const Lock *except)
{
    QString statement = QStringLiteral("SELECT EXISTS(SELECT 1 FROM lock WHERE path=:path");
    if (type)
        statement += QStringLiteral(" AND type=:type");
    if (except)
        statement += QStringLiteral(" AND NOT (id=:id AND bid=:bid)");
    statement += QLatin1Char(')');
    if (!query.prepare(statement))
        return failureFromSqlQuery<bool>(LOC, query, QString());
    query.bindValue(QStringLiteral(":path"), path);
    if (type)
        query.bindValue(QStringLiteral(":type"), static_cast<int>(*type));
    if (except) {
        query.bindValue(QStringLiteral(":id"), except->id());
        query.bindValue(QStringLiteral(":bid"), except->key());
    }
    if (!query.exec())
        return failureFromSqlQuery<bool>(LOC, query, QString());
    const bool found = query.next() && query.value(0).toBool();
    query.finish();
    return success(found);
}

void LockManager::purgeLocks(QSqlQuery &query)
{
    // Expired rows, rows claiming more validity than anyone grants (left by a clock set back), and rows whose
    // end of validity SQLite cannot read, which no holder could ever be known to keep alive.
    const QString statement = QStringLiteral("DELETE FROM lock WHERE (datetime(valid_to) < datetime('now')) OR "
                                             "(datetime(valid_to) > datetime('now', '+%1 seconds')) OR "
                                             "(datetime(valid_to) IS NULL)")
                                      .arg(purgeAheadSeconds);
    if (!query.exec(statement))
        qWarning() << failureFromSqlQuery<>(LOC, query, QString()).trace();
    query.finish();
}

Result<PLock> LockManager::commitLock(QSqlDatabase &database, const PLock &lock, const QString &text)
{
    if (!database.commit()) {
        const auto failed = failureFromSqlDatabase<PLock>(LOC, database, text);
        // The uncommitted lock goes with `lock` without touching the table.
        database.rollback();
        return failed;
    }
    lock->m_committed = true;
    // Registered once more before the refresh thread sees the first lock: what Qt made on the way here is
    // then torn down only after the hook has joined the thread.
    static std::once_flag hookAgain;
    std::call_once(hookAgain, [] { std::atexit(&LockManager::shutdown); });
    QMutexLocker locker(&m_mutex);
    heldLocks(lock->type()).append({ lock->id(), lock->key(), lock->path() });
    return success(lock);
}

Result<PLock> LockManager::lockUseLock(QString path)
{
    return acquireLock(std::move(path), UseLock);
}

Result<PLock> LockManager::lockInstallLock(QString path)
{
    return acquireLock(std::move(path), InstallLock);
}

Result<PLock> LockManager::acquireLock(QString path, LockType type)
{
    path = getCanonicalDirPath(path);
    const bool install = type == InstallLock;
    const QString text = QStringLiteral("Could not acquire %1 lock for \"%2\"")
                                 .arg(install ? QStringLiteral("install") : QStringLiteral("use"), path);
    if (m_stopping)
        return failure<PLock>(LOC, text, failure<>(LOC, shutDownText));
    Result<QSqlDatabase> connection = threadConnection();
    if (connection.isError())
        return failure<PLock>(LOC, text, connection);
    QSqlDatabase &database = connection.value;
    QSqlQuery query(database);
    const Result<> transaction = openTransaction(query);
    if (transaction.isError())
        return failure<PLock>(LOC, text, transaction);
    // A use lock stands beside any other; an install lock only where no install lock is held. The purge of
    // expired rows is kept whatever follows.
    if (install) {
        purgeLocks(query);
        const Result<bool> found = findLock(query, path, InstallLock);
        if (found.isError() || found.value) {
            commitOrRollback(database);
            return found.isError() ? failure<PLock>(LOC, text, found) : success(PLock());
        }
    }
    const Result<PLock> lock = createAndInsertLock(query, path, type);
    if (lock.isError()) {
        if (install)
            commitOrRollback(database);
        else
            database.rollback();
        return failure<PLock>(LOC, text, lock);
    }
    return commitLock(database, lock.value, text);
}

Result<bool> LockManager::moveDir(QString from, QString to)
{
    return moveDir(from, to, QSharedPointer<Lock>());
}

Result<bool> LockManager::moveDir(QString from, QString to, const QSharedPointer<Lock> &ownLock)
{
    from = getCanonicalDirPath(from);
    const QString text = QStringLiteral("Could not move directory \"%1\"").arg(from);
    if (m_stopping)
        return failure<bool>(LOC, text, failure<>(LOC, shutDownText));
    Result<QSqlDatabase> connection = threadConnection();
    if (connection.isError())
        return failure<bool>(LOC, text, connection);
    QSqlDatabase &database = connection.value;
    // Each attempt holds the write transaction for one rename only: between attempts other processes must be
    // able to refresh their locks, or their install locks would expire while we wait.
    for (int attempt = 1;; ++attempt) {
        QSqlQuery query(database);
        const Result<> transaction = openTransaction(query);
        if (transaction.isError())
            return failure<bool>(LOC, text, transaction);
        if (!QDir(from).exists()) {
            database.rollback();
            return success(true);
        }
        purgeLocks(query);
        const Result<bool> found = findLock(query, from, std::nullopt, ownLock.get());
        if (found.isError()) {
            commitOrRollback(database);
            return failure<bool>(LOC, text, found);
        }
        if (found.value) {
            commitOrRollback(database);
            return success(false);
        }
        // Still inside the transaction: no process can lock `from` between the check and the rename.
        const bool renamed = QDir().rename(from, to);
        commitOrRollback(database);
        if (renamed)
            return success(true);
        if (entryExists(to) || attempt >= moveAttempts)
            return success(false);
        QThread::sleep(1);
    }
}

void LockManager::unlock(qint64 id, LockManager::LockType type, const QString &key)
{
    {
        QMutexLocker locker(&m_mutex);
        // Once shutdown has begun, the refresh thread releases the rows of the locks in the list on its way
        // out (or has done so): no SQL here, Qt's SQL statics may be going already.
        if (m_stopping)
            return;
        heldLocks(type).removeIf([&key](const HeldLock &held) { return held.key == key; });
    }
    const QString text = QStringLiteral("Could not release lock \"%1\"").arg(id);
    const Result<QSqlDatabase> connection = threadConnection();
    if (connection.isError()) {
        qWarning() << qPrintable(text) << connection.trace();
        return;
    }
    QSqlDatabase database = connection.value;
    QSqlQuery query(database);
    const Result<> transaction = openTransaction(query);
    if (transaction.isError()) {
        qWarning() << qPrintable(text) << transaction.trace();
        return;
    }
    // Only this lock's own row: the id alone may by now name another lock, of this process or another.
    if (!query.prepare(QStringLiteral("DELETE FROM lock WHERE id=:id AND bid=:bid"))) {
        qWarning() << qPrintable(text) << failureFromSqlQuery<>(LOC, query, text).trace();
        database.rollback();
        return;
    }
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":bid"), key);
    if (!query.exec()) {
        qWarning() << qPrintable(text) << failureFromSqlQuery<>(LOC, query, text).trace();
        query.finish();
        database.rollback();
        return;
    }
    query.finish();
    if (!database.commit()) {
        qWarning() << qPrintable(text) << failureFromSqlDatabase<>(LOC, database, text).trace();
        database.rollback();
    }
}

void LockManager::disableInstallLocks()
{
    QMutexLocker locker(&m_mutex);
    m_installLocksDisabled = true;
}
