/*
 * Exercises LockManager within one process, through its public calls and through statements on the
 * lock table given to lockSql. A lock is a shared pointer, and dropping its last copy deletes its
 * row. lockInstallLock answers with success and a null pointer while another install lock holds
 * the same folder; use locks are granted next to other locks. moveDir reports success with false
 * while any row other than an ignored lock names the folder. Further tests cover how paths become
 * keys, which stale rows are purged and when, retries while renaming, SQL errors that must end
 * their transaction, and one connection per thread.
 */
#include "foundation/lockmanager.h"
#include "locktestsupport.h"
#include "testsupport.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>

using namespace kavlo::test;
using PLock = QSharedPointer<LockManager::Lock>;

// Registering the enum lets it serve as a QTest data column.
Q_DECLARE_METATYPE(LockManager::LockType)

// Locks within one process: rows, keys, purging, moving, failures and threads.
class TestLockManager : public LockTestBase
{
    Q_OBJECT

private:
    // Picks the acquire call by type, so data-driven tests run the same steps for both kinds of
    // lock.
    static Result<PLock> take(LockManager::LockType type, const QString &path)
    {
        return type == LockManager::InstallLock ? LockManager::instance()->lockInstallLock(path)
                                                : LockManager::instance()->lockUseLock(path);
    }

    // Counts only connections whose name starts with LockManager::connectionName followed by a
    // colon, which the thread test uses to see whether per-thread connections were removed.
    static int lockConnectionCount()
    {
        int count = 0;
        for (const QString &name : QSqlDatabase::connectionNames())
            count += name.startsWith(LockManager::connectionName + QLatin1Char(':')) ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Creates lock.sqlite and its table, which the sqlite3 tool needs for its first statements.
        QVERIFY(LockManager::instance()->lockUseLock(folder(QStringLiteral("first"))).isSuccess());
    }

    void rowOfNewLock_data()
    {
        QTest::addColumn<LockManager::LockType>("type");
        QTest::addColumn<int>("seconds");
        // A use lock is expected to stay valid for 60 seconds and an install lock for 10.
        QTest::newRow("use") << LockManager::UseLock << 60;
        QTest::newRow("install") << LockManager::InstallLock << 10;
    }

    void rowOfNewLock()
    {
        QFETCH(LockManager::LockType, type);
        QFETCH(int, seconds);
        // Each row uses its own folder, so the rows of the two data rows never mix.
        const QString dir = folder(QStringLiteral("row-") + QTest::currentDataTag());
        // before and after are widened by one millisecond because valid_to keeps only
        // milliseconds, so a truncated stamp still falls inside the window.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        Result<PLock> lock = take(type, dir);
        QVERIFY2(lock.isSuccess(), qPrintable(lock.trace()));
        QVERIFY(lock.value);
        QCOMPARE(lock.value->type(), type);

        // lockSql returns the columns separated by "|". "pid IS NULL" comes back as "1" when the
        // lock row has no pid.
        const QStringList columns
                = lockSql(QStringLiteral("SELECT id, type, valid_to, bid, pid IS NULL FROM lock WHERE path=%1")
                                  .arg(sqlQuoted(dir)))
                          .split(QLatin1Char('|'));
        const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
        QCOMPARE(columns.size(), 5);
        QCOMPARE(columns[0].toLongLong(), lock.value->id());
        QCOMPARE(columns[1].toInt(), int(type));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                         .match(columns[2])
                         .hasMatch(),
                qPrintable(columns[2]));
        // For a use lock taken at 12:00:00.000, valid_to must lie between 12:01:00.000 minus one
        // millisecond and the end of the call plus 60 seconds.
        const QDateTime validTo = QDateTime::fromString(columns[2], Qt::ISODateWithMs);
        QVERIFY(validTo >= before.addSecs(seconds));
        QVERIFY(validTo <= after.addSecs(seconds));
        QCOMPARE(columns[3], lock.value->key());
        // The key starts with this process's token and a colon, and the row's bid column holds the
        // same key.
        QVERIFY(lock.value->key().startsWith(LockManager::instance()->processToken() + QLatin1Char(':')));
        QCOMPARE(columns[4], QStringLiteral("1"));

        // Dropping the only reference must delete the row at once.
        lock.value.reset();
        QCOMPARE(lockRowCount(dir), 0);
    }

    void copiesAndTwoUseLocks()
    {
        const QString dir = folder(QStringLiteral("copies"));
        const QString target = path(QStringLiteral("copies-moved"));
        Result<PLock> first = LockManager::instance()->lockUseLock(dir);
        Result<PLock> second = LockManager::instance()->lockUseLock(dir);
        QVERIFY(first.isSuccess() && first.value);
        QVERIFY(second.isSuccess() && second.value);
        QVERIFY(first.value->id() != second.value->id());
        QCOMPARE(lockRowCount(dir), 2);

        // A copy shares the lock, so resetting the original leaves its row in place.
        PLock copy = first.value;
        first.value.reset();
        QCOMPARE(lockRowCount(dir), 2);
        // Success with false means the move was refused because rows name the folder, not that an
        // error occurred; the folder stays where it was.
        Result<bool> moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        QVERIFY(QDir(dir).exists());

        copy.reset();
        QCOMPARE(lockRowCount(dir), 1);
        moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);

        second.value.reset();
        QCOMPARE(lockRowCount(dir), 0);
        // Only once no row names the folder does the rename happen.
        moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY2(moved.isSuccess(), qPrintable(moved.trace()));
        QVERIFY(moved.value);
        QVERIFY(!QDir(dir).exists());
        QVERIFY(QDir(target).exists());
    }

    void moveIgnoringOwnLock()
    {
        const QString dir = folder(QStringLiteral("own"));
        const QString target = path(QStringLiteral("own-moved"));
        Result<PLock> install = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(install.isSuccess() && install.value);
        Result<PLock> use = LockManager::instance()->lockUseLock(dir);
        QVERIFY(use.isSuccess() && use.value);
        // Any other lock still counts, this process's own ones too.
        Result<bool> moved = LockManager::instance()->moveDir(dir, target, install.value);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        QVERIFY(QDir(dir).exists());
        // Ignoring the use lock leaves the install lock in the way.
        moved = LockManager::instance()->moveDir(dir, target, use.value);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);

        use.value.reset();
        moved = LockManager::instance()->moveDir(dir, target, install.value);
        QVERIFY2(moved.isSuccess(), qPrintable(moved.trace()));
        QVERIFY(moved.value);
        QVERIFY(QDir(target).exists());
    }

    // Releasing a lock must not delete another row that received the same id. The test expects
    // only the live row to remain, so a release cannot match rows by id alone.
    void ownReusedIdIsNotDeleted()
    {
        const QString dir = folder(QStringLiteral("own-reused"));
        Result<PLock> stale = LockManager::instance()->lockUseLock(dir);
        QVERIFY(stale.isSuccess() && stale.value);
        // Gone as a purge would remove it after a long stall; SQLite then hands the same id to the next insert.
        lockSql(QStringLiteral("DELETE FROM lock WHERE id=%1").arg(stale.value->id()));
        Result<PLock> live = LockManager::instance()->lockUseLock(dir);
        QVERIFY(live.isSuccess() && live.value);
        QCOMPARE(live.value->id(), stale.value->id());
        QVERIFY(live.value->key() != stale.value->key());

        stale.value.reset();
        QCOMPARE(lockSql(QStringLiteral("SELECT id, bid FROM lock WHERE path=%1").arg(sqlQuoted(dir))),
                QStringLiteral("%1|%2").arg(live.value->id()).arg(live.value->key()));
        const Result<bool> moved = LockManager::instance()->moveDir(dir, path(QStringLiteral("own-reused-moved")));
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        live.value.reset();
        QCOMPARE(lockRowCount(dir), 0);
    }

    void installAndUseLocksMix()
    {
        const QString dir = folder(QStringLiteral("mix"));
        Result<PLock> install = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(install.isSuccess() && install.value);
        Result<PLock> again = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(again.isSuccess());
        // A second install lock on a held folder is not an error: success with a null pointer.
        QVERIFY(!again.value);
        Result<PLock> use = LockManager::instance()->lockUseLock(dir);
        QVERIFY(use.isSuccess() && use.value);
        QCOMPARE(lockRowCount(dir), 2);

        install.value.reset();
        // Only an install lock keeps out another install lock; the use lock does not.
        again = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(again.isSuccess());
        QVERIFY(again.value);
        QCOMPARE(lockRowCount(dir), 2);
    }

    void folderKeys_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        const QString root = m_root.path();
        // Paths are normalised by their text: "..", "." steps, trailing slashes and
        // working-folder-relative paths all give the same key. A link is not followed, so it keys
        // differently from its target.
        QTest::newRow("a/../b and b") << root + "/keys/a/../b" << root + "/keys/b" << true;
        QTest::newRow("dot steps") << root + "/keys/./b/." << root + "/keys/b" << true;
        QTest::newRow("trailing slash") << root + "/keys/b/" << root + "/keys/b" << true;
        QTest::newRow("relative to working folder") << "keys/b" << root + "/keys/b" << true;
        QTest::newRow("link and its target") << root + "/keys/link" << root + "/keys/b" << false;
        QTest::newRow("other folder") << root + "/keys/a" << root + "/keys/b" << false;
    }

    void folderKeys()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        folder(QStringLiteral("keys/a"));
        folder(QStringLiteral("keys/b"));
        QFile::link(path(QStringLiteral("keys/b")), path(QStringLiteral("keys/link")));
        const QString cwd = QDir::currentPath();
        // The relative row resolves against the test root. The old working folder is restored
        // before any check, so a failed check cannot leave it changed for later tests.
        QVERIFY(QDir::setCurrent(m_root.path()));
        Result<PLock> held = LockManager::instance()->lockInstallLock(first);
        Result<PLock> other = LockManager::instance()->lockInstallLock(second);
        QDir::setCurrent(cwd);
        QVERIFY(held.isSuccess() && held.value);
        QVERIFY(other.isSuccess());
        // The second install lock is refused exactly when both paths name the same folder.
        QCOMPARE(other.value.isNull(), same);
    }

    void purge_data()
    {
        // The end of validity: seconds from the moment the row is inserted, or a text as it stands.
        QTest::addColumn<QVariant>("validTo");
        QTest::addColumn<bool>("byMove");
        QTest::addColumn<bool>("purged");
        // Rows still valid 30 or 110 seconds ahead are kept, while 130 seconds ahead or later is
        // purged: a validity that far ahead counts as stale. Text that cannot be read as a time,
        // and empty text, is purged too.
        QTest::newRow("expired a day ago") << QVariant(-86400) << false << true;
        QTest::newRow("expired 5 s ago") << QVariant(-5) << false << true;
        QTest::newRow("valid 30 s ahead") << QVariant(30) << false << false;
        QTest::newRow("valid 110 s ahead") << QVariant(110) << false << false;
        QTest::newRow("valid 130 s ahead") << QVariant(130) << false << true;
        QTest::newRow("valid a day ahead") << QVariant(86400) << false << true;
        QTest::newRow("unreadable") << QVariant(QStringLiteral("tomorrow")) << false << true;
        QTest::newRow("empty") << QVariant(QString()) << false << true;
        // The same rules apply when moveDir runs the purge instead of taking a lock.
        QTest::newRow("expired, move purges") << QVariant(-5) << true << true;
        QTest::newRow("valid 130 s ahead, move purges") << QVariant(130) << true << true;
        QTest::newRow("unreadable, move purges")
                << QVariant(QStringLiteral("2026-13-45T99:00:00.000Z")) << true << true;
        QTest::newRow("valid 30 s ahead, move keeps") << QVariant(30) << true << false;
    }

    void purge()
    {
        QFETCH(QVariant, validTo);
        QFETCH(bool, byMove);
        QFETCH(bool, purged);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString stale = path(QStringLiteral("purge/") + tag);
        // Integer rows become a time that many seconds from now; text rows are stored as they
        // stand.
        const QString validToText
                = validTo.typeId() == QMetaType::Int ? validToFromNow(validTo.toInt()) : validTo.toString();
        lockSql(QStringLiteral("INSERT INTO lock (path, type, valid_to) VALUES (%1, 1, %2)")
                        .arg(sqlQuoted(stale), sqlQuoted(validToText)));
        QCOMPARE(lockRowCount(stale), 1);
        if (byMove) {
            folder(QStringLiteral("purge-dst"));
            const Result<bool> moved = LockManager::instance()->moveDir(
                    folder(QStringLiteral("purge-src/") + tag), path(QStringLiteral("purge-dst/") + tag));
            QVERIFY(moved.isSuccess());
        } else {
            // Taking a lock on an unrelated folder is enough to trigger the purge.
            const Result<PLock> lock = LockManager::instance()->lockInstallLock(path(QStringLiteral("purge-other")));
            QVERIFY(lock.isSuccess() && lock.value);
        }
        QCOMPARE(lockRowCount(stale), purged ? 0 : 1);
        // Removes any kept row so that it cannot affect later rows.
        lockSql(QStringLiteral("DELETE FROM lock WHERE path=%1").arg(sqlQuoted(stale)));
    }

    // Moving a source that does not exist counts as done: success with true, no target created and
    // no purge, so even the expired row survives.
    void moveMissingSourceLeavesTable()
    {
        const QString expired = path(QStringLiteral("expired-untouched"));
        lockSql(QStringLiteral("INSERT INTO lock (path, type, valid_to) VALUES (%1, 0, %2)")
                        .arg(sqlQuoted(expired), sqlQuoted(validToFromNow(-3600))));
        const QString before = lockSql(QStringLiteral("SELECT * FROM lock ORDER BY id"));
        const Result<bool> moved
                = LockManager::instance()->moveDir(path(QStringLiteral("never-there")), path(QStringLiteral("to")));
        QVERIFY(moved.isSuccess());
        QVERIFY(moved.value);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("to"))));
        QCOMPARE(lockSql(QStringLiteral("SELECT * FROM lock ORDER BY id")), before);
        QCOMPARE(lockRowCount(expired), 1);
        lockSql(QStringLiteral("DELETE FROM lock WHERE path=%1").arg(sqlQuoted(expired)));
    }

    void moveOntoExistingTarget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("empty folder") << "empty folder";
        QTest::newRow("file") << "file";
        QTest::newRow("dangling link") << "dangling link";
    }

    void moveOntoExistingTarget()
    {
        QFETCH(QString, kind);
        const QString source = folder(QStringLiteral("occupied-src/") + kind);
        const QString target = path(QStringLiteral("occupied-dst/") + kind);
        QDir().mkpath(path(QStringLiteral("occupied-dst")));
        if (kind == QLatin1String("folder")) {
            QDir().mkpath(target);
            QFile file(target + QStringLiteral("/keep"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("empty folder")) {
            QDir().mkpath(target);
        } else if (kind == QLatin1String("file")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // A dangling link makes QFileInfo::exists false, which is why the check after the move
            // also accepts isSymLink.
            QVERIFY(QFile::link(path(QStringLiteral("nowhere")), target));
        }
        QElapsedTimer timer;
        timer.start();
        const Result<bool> moved = LockManager::instance()->moveDir(source, target);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        // Retrying cannot help, so it gives up at once instead of after 30 attempts a second apart.
        QVERIFY2(timer.elapsed() < 20000, "moveDir kept retrying onto an existing target");
        QVERIFY(QDir(source).exists());
        QVERIFY(QFileInfo(target).exists() || QFileInfo(target).isSymLink());
    }

    void moveRetriesUntilRenamePossible_data()
    {
        QTest::addColumn<bool>("sourceVanishes");
        QTest::newRow("target parent appears") << false;
        QTest::newRow("source vanishes") << true;
    }

    void moveRetriesUntilRenamePossible()
    {
        QFETCH(bool, sourceVanishes);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString source = folder(QStringLiteral("retry-src/") + tag);
        const QString parent = path(QStringLiteral("retry-parent/") + tag);
        const QString target = parent + QStringLiteral("/moved");
        Result<bool> moved;
        // The flag is atomic because the mover thread sets it while the main thread reads it.
        QAtomicInteger<bool> done(false);
        // The lambda captures by reference. Those locals outlive the thread because the test waits
        // for it before returning, and QScopedPointer deletes the thread afterwards.
        QScopedPointer<QThread> mover(QThread::create([&] {
            moved = LockManager::instance()->moveDir(source, target);
            done.storeRelease(true);
        }));
        mover->start();
        // The first attempts fail: the target's parent is missing.
        QTest::qWait(2500);
        // After 2.5 seconds moveDir must still be retrying.
        QVERIFY(!done.loadAcquire());
        // If the source vanishes, moveDir ends with success and true even though nothing was
        // moved.
        if (sourceVanishes)
            QVERIFY(QDir().rename(source, path(QStringLiteral("retry-gone-") + tag)));
        else
            QVERIFY(QDir().mkpath(parent));
        // Generous wait so that a slow retry cycle still finishes.
        QVERIFY(mover->wait(120000));
        QVERIFY2(moved.isSuccess(), qPrintable(moved.trace()));
        QVERIFY(moved.value);
        QVERIFY(!QDir(source).exists());
        QCOMPARE(QDir(target).exists(), !sourceVanishes);
    }

    void sqlFailureEndsTransaction_data()
    {
        QTest::addColumn<LockManager::LockType>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("use") << LockManager::UseLock << "Could not acquire use lock for \"%1\"";
        QTest::newRow("install") << LockManager::InstallLock << "Could not acquire install lock for \"%1\"";
    }

    void sqlFailureEndsTransaction()
    {
        QFETCH(LockManager::LockType, type);
        QFETCH(QString, text);
        const QString dir = folder(QStringLiteral("refused-") + QTest::currentDataTag());
        // The trigger makes only this folder's insert fail, with a known message.
        lockSql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON lock WHEN NEW.path=%1 "
                               "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                        .arg(sqlQuoted(dir)));
        Result<PLock> lock = take(type, dir);
        // The trigger is dropped before any check, so a failing check cannot leave it behind.
        lockSql(QStringLiteral("DROP TRIGGER refuse"));
        QVERIFY(lock.isError());
        QVERIFY(!lock.value);
        // The developer message names the lock type and the folder; the SQL error text appears
        // only in the trace.
        QCOMPARE(lock.devMessage(), text.arg(dir));
        QVERIFY2(lock.trace().contains(QLatin1String("SQL Error:: refused by test")), qPrintable(lock.trace()));
        QCOMPARE(lockRowCount(dir), 0);

        // The failed operation ended its transaction: the next one on this thread's connection works.
        lock = take(type, dir);
        QVERIFY2(lock.isSuccess(), qPrintable(lock.trace()));
        QVERIFY(lock.value);
        QCOMPARE(lockRowCount(dir), 1);
    }

    void releaseFailureIsLogged()
    {
        const QString dir = folder(QStringLiteral("kept"));
        Result<PLock> lock = LockManager::instance()->lockUseLock(dir);
        QVERIFY(lock.isSuccess() && lock.value);
        lockSql(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON lock WHEN OLD.path=%1 "
                               "BEGIN SELECT RAISE(ABORT, 'kept by test'); END")
                        .arg(sqlQuoted(dir)));
        // ignoreMessage both suppresses the warning and makes the test fail if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                        QStringLiteral("^Could not release lock \"%1\" .*kept by test").arg(lock.value->id())));
        lock.value.reset();
        lockSql(QStringLiteral("DROP TRIGGER keep"));
        // The row stays and expires by itself; the connection is usable again.
        QCOMPARE(lockRowCount(dir), 1);
        const Result<PLock> next = LockManager::instance()->lockUseLock(dir);
        QVERIFY(next.isSuccess() && next.value);
        // The kept row and the new one are both present.
        QCOMPARE(lockRowCount(dir), 2);
        lockSql(QStringLiteral("DELETE FROM lock WHERE path=%1").arg(sqlQuoted(dir)));
    }

    void threadsTakeAndDropLocks()
    {
        const QString contested = folder(QStringLiteral("threads-install"));
        const QString shared = folder(QStringLiteral("threads-use"));
        // The connection count is recorded first, so connections from earlier tests are not
        // counted against this one.
        const int connectionsBefore = lockConnectionCount();
        constexpr int threadCount = 8;
        constexpr int rounds = 15;
        QAtomicInteger<int> holders(0);
        QAtomicInteger<int> mostHolders(0);
        QAtomicInteger<int> granted(0);
        QAtomicInteger<int> failures(0);
        QList<QThread *> threads;
        for (int t = 0; t < threadCount; ++t) {
            // Each thread, in each round, holds a use lock on a shared folder and tries for the
            // install lock on a contested one.
            threads.append(QThread::create([&] {
                for (int round = 0; round < rounds; ++round) {
                    const Result<PLock> use = LockManager::instance()->lockUseLock(shared);
                    Result<PLock> install = LockManager::instance()->lockInstallLock(contested);
                    // A refused use lock, or any error, counts as a failure; a null install lock
                    // does not, since refusal is expected while another thread holds it.
                    if (use.isError() || !use.value || install.isError()) {
                        failures.ref();
                        continue;
                    }
                    if (install.value) {
                        granted.ref();
                        // holders counts the threads inside the install section at this moment.
                        const int now = holders.fetchAndAddOrdered(1) + 1;
                        int most = mostHolders.loadAcquire();
                        // Raises mostHolders to now. On a failed exchange testAndSetOrdered stores
                        // the current value into most, so the loop stops once another thread has
                        // already set an equal or higher value.
                        while (now > most && !mostHolders.testAndSetOrdered(most, now, most)) { }
                        // The short sleep widens the window in which a second holder would be
                        // seen.
                        QThread::msleep(5);
                        holders.deref();
                        // The install lock is released inside the round; the use lock goes out of
                        // scope at the end of the round.
                        install.value.reset();
                    }
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : std::as_const(threads)) {
            QVERIFY(thread->wait(300000));
            delete thread;
        }
        QCOMPARE(failures.loadAcquire(), 0);
        QVERIFY(granted.loadAcquire() > 0);
        // Never more than one thread held the contested install lock at a time.
        QCOMPARE(mostHolders.loadAcquire(), 1);
        QCOMPARE(lockRowCount(contested), 0);
        QCOMPARE(lockRowCount(shared), 0);
        // Each thread's connection was closed and unregistered when the thread ended.
        QCOMPARE(lockConnectionCount(), connectionsBefore);
    }
};

KAVLO_TEST_MAIN(TestLockManager)
#include "tst_lockmanager.moc"
