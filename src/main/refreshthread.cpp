/*
 * Runs in the background and keeps extending the expiry of the lock rows that the LockManager
 * holds for this process. run clones the manager's connection and then loops forever, one
 * iteration and then a sleep. Each iteration copies the use-lock ids and, unless install locks are
 * disabled, the install-lock ids while holding the manager's mutex. It then updates both kinds of
 * rows in one transaction on this thread's own connection. Failures are logged and tried again on
 * the next pass, 5 s later, or 30 s while install locks are disabled.
 */
#include "refreshthread.h"

#include "database.h"
#include "lockmanager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>

RefreshThread::RefreshThread(LockManager *manager) : m_manager(manager)
{ }

RefreshThread::~RefreshThread() = default;

void RefreshThread::run()
{
    // The clone is made inside run so that the connection belongs to the worker thread, since Qt
    // lets a connection be used only by the thread that created it. The clone is not opened here;
    // iteration opens it when it is first needed.
    m_database = QSqlDatabase::cloneDatabase(LockManager::connectionName, QStringLiteral("LOCK_REFRESH_CONNECTION"));
    forever
    {
        const bool disabled = iteration();
        QThread::sleep(disabled ? 30 : 5);
    }
}

bool RefreshThread::iteration()
{
    QString useIds;
    QString installIds;
    bool disabled;
    {
        // The mutex is held only while the ids are copied, so no database work runs under the
        // manager's lock. The ids 4 and 7 give "4,7,".
        QMutexLocker locker(&m_manager->m_mutex);
        disabled = m_manager->m_installLocksDisabled;
        for (const qint64 id : std::as_const(m_manager->m_useLockIds))
            useIds += QString::number(id) + QLatin1Char(',');
        if (!disabled) {
            for (const qint64 id : std::as_const(m_manager->m_installLockIds))
                installIds += QString::number(id) + QLatin1Char(',');
        }
    }
    // chop drops the trailing comma ("4,7," becomes "4,7") and does nothing to an empty string.
    useIds.chop(1);
    installIds.chop(1);
    // When there is nothing to refresh, the connection is not opened at all.
    if (useIds.isEmpty() && installIds.isEmpty())
        return disabled;

    // Opened when first needed and tried again at the next pass after a failure: a refresh thread that gave
    // up would let every later lock of this process expire.
    if (!m_database.isOpen() && !m_database.open()) {
        qWarning() << failureFromSqlDatabase<>(LOC, m_database, QStringLiteral("Could not open lock database")).trace();
        return disabled;
    }
    QSqlQuery query(m_database);
    // Rolling back first means no transaction from an earlier pass is still open when
    // openTransaction begins.
    m_database.rollback();
    const Result<> transaction = m_manager->openTransaction(query);
    if (transaction.isError()) {
        qWarning() << transaction.trace();
        m_database.rollback();
        // Returns false here rather than `disabled`, so after this failure the next pass comes 5 s
        // later.
        return false;
    }
    // Updates the rows of one lock type. An empty id list counts as success and runs no query. The
    // ids are put into the SQL text because an IN list cannot be bound; they are numbers from
    // QString::number. On failure the lambda logs, releases the query and rolls back the whole
    // transaction.
    const auto update = [&](const QString &ids, LockManager::LockType type) {
        if (ids.isEmpty())
            return true;
        // Ids are reused by SQLite; the token keeps this process to its own rows.
        if (query.prepare(QStringLiteral("UPDATE lock SET valid_to = :valid_to WHERE type=:type AND bid=:bid AND "
                                         "id IN (%1)")
                                  .arg(ids))) {
            query.bindValue(QStringLiteral(":valid_to"), LockManager::validToText(type));
            query.bindValue(QStringLiteral(":type"), static_cast<int>(type));
            // Only rows whose bid equals this manager's token are updated.
            query.bindValue(QStringLiteral(":bid"), m_manager->m_token);
            if (query.exec()) {
                // finish releases the statement before the query is prepared again for the second
                // type and before the commit.
                query.finish();
                return true;
            }
        }
        qWarning() << failureFromSqlQuery<>(LOC, query, QStringLiteral("Could not update lock")).trace();
        query.finish();
        m_database.rollback();
        return false;
    };
    // If the use-lock update fails, the install-lock update is skipped; the lambda has already
    // rolled back.
    if (!update(useIds, LockManager::UseLock) || !update(installIds, LockManager::InstallLock))
        return false;
    // A failed commit is logged and rolled back, but the pass still reports `disabled`.
    if (!m_database.commit()) {
        qWarning() << failureFromSqlDatabase<>(LOC, m_database, QStringLiteral("Could not update lock")).trace();
        m_database.rollback();
    }
    return disabled;
}
