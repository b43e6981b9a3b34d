#pragma once

#include "foundation/result.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class QSqlQuery;
class RefreshThread;

// Folder locks that hold across every kavlo2 process of the user. A lock is a row of the table "lock" in
// lock.sqlite; the process that took it keeps extending its validity from a refresh thread, and any process
// purges rows whose validity has run out, so the locks of a process that died vanish by themselves.
//
// Every thread works on a lock connection of its own (Qt lets a connection be used only by the thread that
// opened it); SQLite's write lock ("BEGIN IMMEDIATE") serialises the operations of all threads and processes.
//
// A program ends the manager with shutdown() on its way out (it also runs by itself when the application
// object is destroyed and at exit): the refresh thread must be joined before Qt's statics go.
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
        Lock(qint64 id, LockManager::LockType type, QString key, QString path);
        ~Lock();

        qint64 id() const { return m_id; }
        LockManager::LockType type() const { return m_type; }
        // This lock's own value of the column bid: the process token and a number unique in the process.
        const QString &key() const { return m_key; }
        const QString &path() const { return m_path; }

    private:
        Q_DISABLE_COPY_MOVE(Lock)
        friend class LockManager;

        qint64 m_id;
        LockManager::LockType m_type;
        QString m_key;
        QString m_path;
        // Set once the row has been committed. A lock whose insert was rolled back owns no row: its id may
        // already belong to another process's lock, so it is let go without touching the table.
        bool m_committed = false;
    };

    // The process-wide manager, created by the first call from whichever thread, never destroyed.
    static LockManager *instance();
    // Stops and joins the refresh thread and releases the rows of the locks still held; afterwards no new
    // lock is granted and dropping a Lock touches no table. Does nothing when no manager was created; any
    // later call returns at once. Called on a program's exit path, and by itself when the application
    // object is destroyed and at exit.
    static void shutdown();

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
    void unlock(qint64 id, LockManager::LockType type, const QString &key);
    // The refresh thread stops extending install locks.
    void disableInstallLocks();

    // Random token of this process; each lock's key starts with it.
    QString processToken() const { return m_token; }

    // Name of the lock connection; each thread's connection is a clone of it.
    static const QString connectionName;

private:
    // One lock this process holds, as the refresh thread needs it.
    struct HeldLock
    {
        qint64 id;
        QString key;
        QString path;
    };

    LockManager();

    friend class RefreshThread;

    void stop();
    // Opens a lock connection unless it is open: write-ahead log, and the table created. A lock database that
    // SQLite finds damaged, or whose table is of another shape, is moved aside and made anew. A failure leaves
    // it closed, to be opened again by the next operation.
    static Result<> openConnection(QSqlDatabase &database);
    // The open and the table of openConnection, without looking at the file's state.
    static Result<> openAndCreateTable(QSqlDatabase &database);
    // The calling thread's connection, opened on first use.
    static Result<QSqlDatabase> threadConnection();
    // BEGIN IMMEDIATE, retried while another connection holds the write lock, until `giveUp` says so.
    static Result<> openTransaction(QSqlQuery &query, const std::function<bool()> &giveUp = {});
    // lockUseLock and lockInstallLock.
    Result<QSharedPointer<Lock>> acquireLock(QString path, LockType type);
    Result<QSharedPointer<Lock>> createAndInsertLock(QSqlQuery &query, const QString &path, LockType type);
    // Commits the transaction that inserted `lock` and records it for refreshing; failure leaves no row.
    Result<QSharedPointer<Lock>> commitLock(
            QSqlDatabase &database, const QSharedPointer<Lock> &lock, const QString &text);
    // Whether a lock on the folder exists, of that type when one is given.
    // `except`: one of this process's locks, whose row does not count.
    Result<bool> findLock(QSqlQuery &query, const QString &path, std::optional<LockType> type = std::nullopt,
            const Lock *except = nullptr);
    void purgeLocks(QSqlQuery &query);
    // End of validity of a new or refreshed row: now + 10 s for an install lock, + 60 s otherwise.
    static QString validToText(LockType type);
    // This process's committed locks of that type; m_mutex held.
    QList<HeldLock> &heldLocks(LockType type) { return type == InstallLock ? m_installLocks : m_useLocks; }

    QSqlDatabase m_database;
    QMutex m_mutex;
    QList<HeldLock> m_useLocks;
    QList<HeldLock> m_installLocks;
    bool m_installLocksDisabled = false;
    const QString m_token;
    std::atomic<quint64> m_lastKey{ 0 };
    RefreshThread *m_refreshThread = nullptr;
    // Set (with m_mutex held) when shutdown begins: no new locks, and dropped locks are left to the refresh
    // thread's last release.
    std::atomic<bool> m_stopping{ false };
    QMutex m_shutdownMutex;
    bool m_shutDown = false;
};
