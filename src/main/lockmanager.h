#pragma once

#include "result.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QSqlQuery;
class RefreshThread;

// Folder locks that hold across every kavlo2 process of the user. A lock is a row of the table "lock" in
// lock.sqlite; the process that took it keeps extending its validity from a refresh thread, and any process
// purges rows whose validity has run out, so the locks of a process that died vanish by themselves.
//
// Every thread works on a lock connection of its own (Qt lets a connection be used only by the thread that
// opened it); SQLite's write lock ("BEGIN IMMEDIATE") serialises the operations of all threads and processes.
class LockManager : public QObject
{
    Q_OBJECT

public:
    enum LockType { UseLock = 0, InstallLock = 1 };

    // One held lock. Handed out only inside a QSharedPointer: holding a copy of the pointer is holding the
    // lock, and the last copy to go releases it.
    class Lock
    {
    public:
        Lock(qint64 id, LockManager::LockType type);
        ~Lock();

        qint64 id() const { return m_id; }
        LockManager::LockType type() const { return m_type; }

    private:
        Q_DISABLE_COPY_MOVE(Lock)
        friend class LockManager;

        qint64 m_id;
        LockManager::LockType m_type;
        // Set once the row has been committed. A lock whose insert was rolled back owns no row: its id may
        // already belong to another process's lock, so it is let go without touching the table.
        bool m_committed = false;
    };

    // The process-wide manager, created by the first call from whichever thread, never destroyed.
    static LockManager *instance();

    // A new use lock on the folder; granted whatever other locks exist on it. Never null on success.
    Result<QSharedPointer<Lock>> lockUseLock(QString path);
    // A new install lock; success with a null pointer when an install lock on the folder already exists.
    // Never waits for the other holder.
    Result<QSharedPointer<Lock>> lockInstallLock(QString path);
    // Renames the folder `from` to `to` only while no lock exists on `from`. True when it was moved or does
    // not exist; false when it is locked or the rename kept failing.
    Result<bool> moveDir(QString from, QString to);
    // The same, except that `ownLock` (a lock this process holds on `from`) does not count: an installer
    // moves a broken version folder away under its own install lock, and still never one that others lock.
    Result<bool> moveDir(QString from, QString to, const QSharedPointer<Lock> &ownLock);
    // Releases one lock of this process; called by the Lock destructor only. Failures are logged.
    void unlock(qint64 id, LockManager::LockType type);
    // The refresh thread stops extending install locks.
    void disableInstallLocks();

    // Random token of this process, stored with each of its rows; only rows carrying it are refreshed or
    // deleted by this process, since row ids are reused.
    QString processToken() const { return m_token; }

    // Name of the lock connection; each thread's connection is a clone of it.
    static const QString connectionName;

private:
    LockManager();

    friend class RefreshThread;

    // The calling thread's connection, opened (and the table created) on first use.
    static Result<QSqlDatabase> threadConnection();
    Result<> openTransaction(QSqlQuery &query);
    Result<QSharedPointer<Lock>> createAndInsertLock(QSqlQuery &query, const QString &path, LockType type);
    // Commits the transaction that inserted `lock` and records it for refreshing; failure leaves no row.
    Result<QSharedPointer<Lock>> commitLock(
            QSqlDatabase &database, const QSharedPointer<Lock> &lock, const QString &text);
    // Whether a lock on the folder exists, of that type when one is given.
    // `except`: the id of one of this process's rows that does not count.
    Result<bool> findLock(QSqlQuery &query, const QString &path, std::optional<LockType> type = std::nullopt,
            std::optional<qint64> except = std::nullopt);
    void purgeLocks(QSqlQuery &query);
    // End of validity of a new or refreshed row: now + 10 s for an install lock, + 60 s otherwise.
    static QString validToText(LockType type);
    // Ids of this process's committed locks of that type; m_mutex held.
    QList<qint64> &lockIds(LockType type) { return type == InstallLock ? m_installLockIds : m_useLockIds; }

    QSqlDatabase m_database;
    QMutex m_mutex;
    QList<qint64> m_useLockIds;
    QList<qint64> m_installLockIds;
    bool m_installLocksDisabled = false;
    const QString m_token;
};
