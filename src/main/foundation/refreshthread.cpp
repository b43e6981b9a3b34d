/*
 * Keeps this process's lock rows alive. run clones the manager's connection under a name of its
 * own and repeats iteration, pausing 5 s, or 30 s while install locks are disabled. Each pass
 * copies the manager's lists under its mutex, pushes valid_to forward in one transaction, and
 * drops from the lists any lock whose row has vanished. stop, called from another thread, sets the
 * flag under the mutex the pause waits on; run then deletes the rows still held and removes its
 * connection.
 */
#include "foundation/refreshthread.h"

#include "foundation/database.h"
#include "foundation/lockmanager.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <chrono>

namespace {
// A connection name distinct from LockManager::connectionName, so this thread has its own
// connection.
const QString refreshConnectionName = QStringLiteral("LOCK_REFRESH_CONNECTION");
}

RefreshThread::RefreshThread(LockManager *manager) : m_manager(manager)
{ }

RefreshThread::~RefreshThread() = default;

void RefreshThread::stop()
{
    {
        // Setting the flag under the mutex the loop checks before waiting keeps a stop that
        // arrives between a pass and its pause from being missed.
        QMutexLocker locker(&m_stopMutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    // Blocks until run has returned, and so until releaseHeld has had its attempt.
    wait();
}

bool RefreshThread::stopRequested()
{
    QMutexLocker locker(&m_stopMutex);
    return m_stop;
}

void RefreshThread::run()
{
    // Cloned inside run so the connection is made in this thread; it is opened only when a pass
    // first needs it.
    m_database = QSqlDatabase::cloneDatabase(LockManager::connectionName, refreshConnectionName);
    forever
    {
        const bool disabled = iteration();
        QMutexLocker locker(&m_stopMutex);
        if (!m_stop)
            m_wake.wait(&m_stopMutex, QDeadlineTimer(std::chrono::seconds(disabled ? 30 : 5)));
        if (m_stop)
            break;
    }
    // The order matters: removeDatabase needs every QSqlDatabase handle to the connection to be
    // gone, so m_database is closed and reset first.
    releaseHeld();
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(refreshConnectionName);
}

bool RefreshThread::openConnection()
{
    // Opened when first needed and tried again at the next pass after a failure: a refresh thread that gave
    // up would let every later lock of this process expire.
    const Result<> opened = LockManager::openConnection(m_database);
    if (opened.isError())
        qWarning() << opened.trace();
    return opened.isSuccess();
}

bool RefreshThread::iteration()
{
    // Copies are taken under the manager's mutex so the SQL below runs without holding it.
    QList<LockManager::HeldLock> useLocks;
    QList<LockManager::HeldLock> installLocks;
    bool disabled;
    {
        QMutexLocker locker(&m_manager->m_mutex);
        // While install locks are disabled, only use locks are refreshed, and the returned flag
        // lengthens the pause.
        disabled = m_manager->m_installLocksDisabled;
        useLocks = m_manager->m_useLocks;
        if (!disabled)
            installLocks = m_manager->m_installLocks;
    }
    // With nothing held, no connection is opened.
    if (useLocks.isEmpty() && installLocks.isEmpty())
        return disabled;
    if (!openConnection())
        return disabled;

    QSqlQuery query(m_database);
    // Ends any transaction still open on this connection before a new one is begun.
    m_database.rollback();
    // The predicate lets a waiting openTransaction give up once a stop has been requested.
    const Result<> transaction = LockManager::openTransaction(query, [this] { return stopRequested(); });
    if (transaction.isError()) {
        qWarning() << transaction.trace();
        m_database.rollback();
        // Returns false here, so the next pause is 5 s even while install locks are disabled.
        return false;
    }
    // Locks whose row matched nothing, to be dropped from the manager's lists once the commit
    // succeeds.
    QList<std::pair<LockManager::LockType, LockManager::HeldLock>> lost;
    const auto update = [&](const QList<LockManager::HeldLock> &locks, LockManager::LockType type) {
        if (locks.isEmpty())
            return true;
        // Each lock by its id and its own key: ids are reused, by this process's later locks too.
        if (query.prepare(QStringLiteral("UPDATE lock SET valid_to = :valid_to WHERE type=:type AND id=:id AND "
                                         "bid=:bid"))) {
            // One validity text serves the whole batch of that type.
            const QString validTo = LockManager::validToText(type);
            bool ok = true;
            for (const LockManager::HeldLock &held : locks) {
                query.bindValue(QStringLiteral(":valid_to"), validTo);
                query.bindValue(QStringLiteral(":type"), static_cast<int>(type));
                query.bindValue(QStringLiteral(":id"), held.id);
                query.bindValue(QStringLiteral(":bid"), held.key);
                if (!query.exec()) {
                    ok = false;
                    break;
                }
                // Zero rows affected means no row with this type, id and key exists any more.
                if (query.numRowsAffected() < 1)
                    lost.append({ type, held });
            }
            if (ok) {
                // Releases the statement so the query can be prepared again for the other type.
                query.finish();
                return true;
            }
        }
        qWarning() << failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not update lock")).trace();
        query.finish();
        m_database.rollback();
        return false;
    };
    // The short circuit skips install locks once the use-lock update has failed; update has
    // already rolled back.
    if (!update(useLocks, LockManager::UseLock) || !update(installLocks, LockManager::InstallLock))
        return false;
    if (!m_database.commit()) {
        qWarning() << failureFromSqlDatabase<>(LOC, m_database, QStringLiteral("Could not update lock")).trace();
        m_database.rollback();
        // A failed commit returns the normal flag, unlike the earlier failures.
        return disabled;
    }
    if (!lost.isEmpty()) {
        QMutexLocker locker(&m_manager->m_mutex);
        for (const auto &[type, held] : std::as_const(lost)) {
            // Released meanwhile is not lost: its unlock took it off the list before deleting the row.
            const auto sameKey = [&held](const LockManager::HeldLock &other) { return other.key == held.key; };
            // Matched by key against the manager's live list. A count of 0 means the lock was
            // already released and is not reported.
            if (m_manager->heldLocks(type).removeIf(sameKey) == 0)
                continue;
            // Purged by some process while this one could not refresh it (a long stall, a clock jump): another
            // holder may own the folder now, and this one is not told otherwise.
            qWarning().noquote() << QStringLiteral("Lock %1 on \"%2\" was lost: its row was purged before it was "
                                                   "refreshed")
                                            .arg(held.id)
                                            .arg(held.path);
        }
    }
    return disabled;
}

void RefreshThread::releaseHeld()
{
    QList<LockManager::HeldLock> held;
    {
        QMutexLocker locker(&m_manager->m_mutex);
        // Both lists are taken, install locks too even while they are disabled.
        held = m_manager->m_useLocks + m_manager->m_installLocks;
    }
    if (held.isEmpty() || !openConnection())
        return;
    const QString text = QStringLiteral("Could not release the locks still held at exit");
    QSqlQuery query(m_database);
    m_database.rollback();
    // One attempt: an exit does not wait for another process's write lock; the rows expire by themselves.
    const Result<> transaction = LockManager::openTransaction(query, [] { return true; });
    if (transaction.isError()) {
        qWarning() << qPrintable(text) << transaction.trace();
        m_database.rollback();
        return;
    }
    // Deletes by id and key alone, whatever the lock type.
    if (query.prepare(QStringLiteral("DELETE FROM lock WHERE id=:id AND bid=:bid"))) {
        bool ok = true;
        for (const LockManager::HeldLock &lock : std::as_const(held)) {
            query.bindValue(QStringLiteral(":id"), lock.id);
            query.bindValue(QStringLiteral(":bid"), lock.key);
            if (!query.exec()) {
                ok = false;
                break;
            }
        }
        if (ok) {
            query.finish();
            // The commit is attempted only when every delete succeeded.
            if (!m_database.commit()) {
                qWarning() << qPrintable(text) << failureFromSqlDatabase<>(LOC, m_database, text).trace();
                m_database.rollback();
            }
            return;
        }
    }
    // Reached when the prepare or any delete failed.
    qWarning() << qPrintable(text) << failureFromSqlQuery<>(LOC, query, text).trace();
    query.finish();
    m_database.rollback();
}
