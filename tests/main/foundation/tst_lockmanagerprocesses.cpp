/*
 * Tests the lock manager across real processes. Helpers are driven through LineProcess: it sends
 * tab-separated commands and reads answer lines such as "use ok <id>", "install busy" or "move
 * false", while this process takes locks of its own through LockManager::instance(). The checks
 * then read the shared lock table directly through lockRowCount, lockSql and lockValidTo, so each
 * test compares what the helpers report with the rows they leave behind. Several tests give a
 * helper a temporary home folder so that it opens a lock database of its own, which can be
 * damaged, blocked or filled without disturbing the database the other tests share.
 */
#include "foundation/lockmanager.h"
#include "locktestsupport.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace kavlo::test;
using PLock = QSharedPointer<LockManager::Lock>;

// Locks between real processes: the helper program holds locks and moves folders, the sqlite3 tool holds
// the database's write lock, and this process takes locks of its own.
class TestLockManagerProcesses : public LockTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Creates lock.sqlite and its table, which the sqlite3 tool needs for its first statements.
        QVERIFY(LockManager::instance()->lockUseLock(folder(QStringLiteral("first"))).isSuccess());
    }

    // All eight helpers are started before any request is sent, so the install requests arrive as
    // close together as possible. The answers are read afterwards in order, with each nextLine
    // blocking until that helper replies. One grant and seven "install busy" answers show that the
    // install lock excludes every other process.
    void eightProcessesRaceForOneInstallLock()
    {
        const QString dir = folder(QStringLiteral("race"));
        // Each LineProcess sits behind a unique_ptr, so growing the vector never relocates a
        // running process object.
        std::vector<std::unique_ptr<LineProcess>> holders;
        for (int i = 0; i < 8; ++i) {
            holders.push_back(std::make_unique<LineProcess>());
            QVERIFY(holders.back()->startHolder());
        }
        for (const auto &holder : holders)
            holder->send({ QStringLiteral("install"), dir });
        int granted = 0;
        int refused = 0;
        for (const auto &holder : holders) {
            const QString line = holder->nextLine();
            if (line.startsWith(QLatin1String("install ok ")))
                ++granted;
            else if (line == QLatin1String("install busy"))
                ++refused;
            else
                QFAIL(qPrintable(QStringLiteral("unexpected answer: ") + line));
        }
        QCOMPARE(granted, 1);
        QCOMPARE(refused, 7);
        // One row while the winner still holds the lock: the seven refused helpers left no row
        // behind.
        QCOMPARE(lockRowCount(dir), 1);
        for (const auto &holder : holders)
            QVERIFY(holder->finish());
        // Finishing every helper released the winner's row, so the folder has no rows left.
        QCOMPARE(lockRowCount(dir), 0);
    }

    // Use locks from two processes on one folder both block a move. Dropping this process's lock
    // alone is not enough; the folder moves only once the helper has released its lock too.
    void useLocksOfTwoProcessesKeepFolder()
    {
        const QString dir = folder(QStringLiteral("in-use"));
        const QString target = path(QStringLiteral("in-use-moved"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("use"), dir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
        Result<PLock> ours = LockManager::instance()->lockUseLock(dir);
        QVERIFY(ours.isSuccess() && ours.value);
        // Two use locks on one folder coexist, one row for each process.
        QCOMPARE(lockRowCount(dir), 2);

        Result<bool> moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY(moved.isSuccess());
        // A refused move counts as success with the value false, not as an error, and the folder
        // stays where it was.
        QVERIFY(!moved.value);
        // Dropping the last reference to the shared pointer releases this process's row. The
        // helper's row remains and still blocks the next attempt.
        ours.value.reset();
        moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        QVERIFY(QDir(dir).exists());

        holder.send({ QStringLiteral("release") });
        QCOMPARE(holder.nextLine(), QStringLiteral("released"));
        moved = LockManager::instance()->moveDir(dir, target);
        // trace() supplies the failure text if the move fails unexpectedly.
        QVERIFY2(moved.isSuccess(), qPrintable(moved.trace()));
        QVERIFY(moved.value);
        QVERIFY(!QDir(dir).exists());
        QVERIFY(QDir(target).exists());
        QVERIFY(holder.finish());
    }

    // The sqlite3 shell's BEGIN IMMEDIATE takes the database's write lock. A helper that then asks
    // for a use lock writes the retry warning to standard error and sends no answer until COMMIT,
    // after which its lock goes through. Three helpers are compared: one waiting for a lock, one
    // holding a lock whose refresh passes have to wait, and one holding nothing.
    void busyDatabaseIsWaitedFor()
    {
        const QString waitingDir = folder(QStringLiteral("busy-waiting"));
        const QString heldDir = folder(QStringLiteral("busy-held"));
        // Text written to standard error on each retry while the database is write-locked. The
        // checks below count it separately for each process.
        const QString warning = QStringLiteral("Lock database is locked. Retrying...");

        // Has used the lock database, but holds no lock now.
        LineProcess idle;
        QVERIFY(idle.startHolder());
        idle.send({ QStringLiteral("use"), folder(QStringLiteral("busy-idle")) });
        QVERIFY(idle.nextLine().startsWith(QLatin1String("use ok ")));
        idle.send({ QStringLiteral("release") });
        QCOMPARE(idle.nextLine(), QStringLiteral("released"));
        LineProcess holding;
        QVERIFY(holding.startHolder());
        holding.send({ QStringLiteral("use"), heldDir });
        QVERIFY(holding.nextLine().startsWith(QLatin1String("use ok ")));

        LineProcess shell;
        QVERIFY(shell.startSqlite());
        shell.send({ QStringLiteral("BEGIN IMMEDIATE;") });
        shell.send({ QStringLiteral("SELECT 'held';") });
        // Statements run in order, so receiving the echoed "held" proves that BEGIN IMMEDIATE has
        // already taken effect before any helper writes.
        QCOMPARE(shell.nextLine(), QStringLiteral("held"));

        LineProcess waiting;
        QVERIFY(waiting.startHolder());
        waiting.send({ QStringLiteral("use"), waitingDir });
        // Polls the helper's error output for up to 120 s. The warning shows that the helper
        // reached the locked database and is retrying rather than failing.
        QVERIFY(QTest::qWaitFor([&] { return waiting.errorOutput().contains(warning); }, 120000));
        // The request is delayed, not refused: no answer line has arrived even though the warning
        // has.
        QVERIFY(waiting.pendingLines().isEmpty());
        // The holder's refresh passes wait as well, twice at least...
        QVERIFY(QTest::qWaitFor([&] { return holding.errorOutput().count(warning) >= 2; }, 120000));
        // ...while a process without locks runs no refresh statement at all.
        QVERIFY2(!idle.errorOutput().contains(warning), qPrintable(idle.errorOutput()));

        // COMMIT frees the write lock, so the waiting helper's next retry succeeds and its answer
        // arrives.
        shell.send({ QStringLiteral("COMMIT;") });
        QVERIFY(shell.finish());
        QVERIFY(waiting.nextLine().startsWith(QLatin1String("use ok ")));
        QCOMPARE(lockRowCount(waitingDir), 1);
        QVERIFY(waiting.finish());
        QVERIFY(holding.finish());
        QVERIFY(idle.finish());
        // Checked again after the idle helper has ended, so the check covers everything it wrote
        // up to its exit.
        QVERIFY(!idle.errorOutput().contains(warning));
    }

    // A move whose rename keeps failing must not hold up other processes between its attempts. The
    // other helper takes new locks and refreshes its existing row, and this process takes a lock,
    // all while the move is still retrying.
    void othersWorkWhileMoveKeepsFailing()
    {
        const QString source = folder(QStringLiteral("stuck"));
        const QString target = path(QStringLiteral("stuck-missing-parent/moved"));
        const QString heldDir = folder(QStringLiteral("stuck-held"));
        LineProcess other;
        QVERIFY(other.startHolder());
        other.send({ QStringLiteral("use"), heldDir });
        QVERIFY(other.nextLine().startsWith(QLatin1String("use ok ")));
        // The row's current expiry. waitForNewValidTo must later return a later value, which shows
        // that the other helper's refresh ran during the move.
        const QDateTime before = lockValidTo(heldDir);

        LineProcess mover;
        QVERIFY(mover.startHolder());
        mover.send({ QStringLiteral("move"), source, target });
        // "move started" arrives before the first attempt; the move's result line arrives only
        // when it ends.
        QCOMPARE(mover.nextLine(), QStringLiteral("move started"));

        // The target's parent is missing, so every rename attempt fails for about 30 s. Meanwhile the other
        // process takes locks and its refresh passes extend its rows, and so does this process.
        other.send({ QStringLiteral("install"), folder(QStringLiteral("stuck-install")) });
        QVERIFY(other.nextLine().startsWith(QLatin1String("install ok ")));
        other.send({ QStringLiteral("use"), folder(QStringLiteral("stuck-use")) });
        QVERIFY(other.nextLine().startsWith(QLatin1String("use ok ")));
        const Result<PLock> ours = LockManager::instance()->lockInstallLock(folder(QStringLiteral("stuck-ours")));
        QVERIFY(ours.isSuccess() && ours.value);
        QVERIFY(waitForNewValidTo(heldDir, before) > before);
        // If the move's result were already queued, the other work might have run after the move
        // ended instead of during it.
        QVERIFY2(mover.pendingLines().isEmpty(), "the move ended before the others were done");

        // After 30 failed attempts the folder stays where it was.
        QCOMPARE(mover.nextLine(), QStringLiteral("move false"));
        QVERIFY(QDir(source).exists());
        QVERIFY(mover.finish());
        QVERIFY(other.finish());
    }

    // After a row is deleted, SQLite can give its id to the next insert, here this process's lock.
    // The helper's later release must then leave the new row alone, because the row carries this
    // process's key in bid.
    void reusedIdOfAnotherProcessIsNotDeleted()
    {
        const QString dir = folder(QStringLiteral("reused"));
        LineProcess other;
        QVERIFY(other.startHolder());
        other.send({ QStringLiteral("use"), dir });
        const QString line = other.nextLine();
        QVERIFY(line.startsWith(QLatin1String("use ok ")));
        // lockIdFrom reads the row id from the "use ok" answer.
        const qint64 id = lockIdFrom(line);
        // Gone as a purge would remove it; SQLite then hands the same id to the next insert.
        lockSql(QStringLiteral("DELETE FROM lock WHERE id=%1").arg(id));

        Result<PLock> ours = LockManager::instance()->lockUseLock(dir);
        QVERIFY(ours.isSuccess() && ours.value);
        // The same id confirms that reuse really happened; without it the test would prove
        // nothing.
        QCOMPARE(ours.value->id(), id);
        other.send({ QStringLiteral("release") });
        QCOMPARE(other.nextLine(), QStringLiteral("released"));
        // The row with that id still holds this process's key in bid, so the helper's release
        // deleted nothing of ours.
        QCOMPARE(lockSql(QStringLiteral("SELECT id, bid FROM lock WHERE path=%1").arg(sqlQuoted(dir))),
                QStringLiteral("%1|%2").arg(id).arg(ours.value->key()));
        // This process's own release does remove the row.
        ours.value.reset();
        QCOMPARE(lockRowCount(dir), 0);
        QVERIFY(other.finish());
    }

    // A process that only reads (here the sqlite3 tool inside a read transaction) holds up no commit: locks are
    // taken, folders moved and locks released while it reads.
    void readerHoldsUpNoCommit()
    {
        const QString dir = folder(QStringLiteral("read-meanwhile"));
        const QString from = folder(QStringLiteral("read-move"));
        const QString to = path(QStringLiteral("read-moved"));
        LineProcess reader;
        QVERIFY(reader.startSqlite());
        // BEGIN alone is deferred in SQLite. The SELECT that follows starts the read, which keeps
        // the read transaction open for the steps below.
        reader.send({ QStringLiteral("BEGIN;") });
        reader.send({ QStringLiteral("SELECT 'reading', count(*) FROM lock;") });
        QVERIFY(reader.nextLine().startsWith(QLatin1String("reading|")));

        Result<PLock> use = LockManager::instance()->lockUseLock(dir);
        QVERIFY2(use.isSuccess() && use.value, qPrintable(use.trace()));
        const Result<PLock> install = LockManager::instance()->lockInstallLock(dir);
        QVERIFY2(install.isSuccess() && install.value, qPrintable(install.trace()));
        const Result<bool> moved = LockManager::instance()->moveDir(from, to);
        QVERIFY2(moved.isSuccess() && moved.value, qPrintable(moved.trace()));
        QVERIFY(QDir(to).exists());
        // One use row and one install row from the same process coexist on the folder.
        QCOMPARE(lockRowCount(dir), 2);
        use.value.reset();
        QCOMPARE(lockRowCount(dir), 1);

        reader.send({ QStringLiteral("COMMIT;") });
        QVERIFY(reader.finish());
    }

    // The id is predicted before the failed insert. With an INTEGER PRIMARY KEY, SQLite normally
    // gives a new row the largest id plus one, so this is both the id the rolled-back insert used
    // and the id the next insert receives.
    void rolledBackIdIsNotDeleted()
    {
        const QString dir = folder(QStringLiteral("rolled-back"));
        const qint64 nextId = lockSql(QStringLiteral("SELECT coalesce(max(id), 0) + 1 FROM lock")).toLongLong();
        // No file of this process may grow, as on a full disk: the insert below is made in memory, but its
        // commit cannot be written to the log.
        Result<PLock> ours;
        {
            // An RLIMIT_FSIZE of 0 makes every write that would grow a file fail. SIGXFSZ is
            // ignored, so the process receives an error from the write instead of being killed by
            // the signal.
            struct rlimit old;
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            struct rlimit none = old;
            none.rlim_cur = 0;
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
            // The guard restores the old limit and the old signal handler when the block is left,
            // before the checks below need to write files again.
            const auto restore = qScopeGuard([&] {
                setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, oldHandler);
            });
            ours = LockManager::instance()->lockUseLock(dir);
        }
        // The failed commit reaches the caller as an error result.
        QVERIFY(ours.isError());
        // The commit failed, not the insert.
        QVERIFY2(ours.trace().startsWith(
                         QStringLiteral("SQL DB Error:Could not acquire use lock for \"%1\": ").arg(dir)),
                qPrintable(ours.trace()));
        // The rolled-back insert left no row.
        QCOMPARE(lockRowCount(dir), 0);

        // The rolled-back id goes to the next insert, here another process's lock.
        LineProcess other;
        QVERIFY(other.startHolder());
        other.send({ QStringLiteral("use"), dir });
        const QString line = other.nextLine();
        QVERIFY(line.startsWith(QLatin1String("use ok ")));
        // The other process's insert received the same id the rolled-back insert had used, so that
        // id now belongs to another process's row.
        QCOMPARE(lockIdFrom(line), nextId);
        // This process goes on taking and dropping locks; the other's row stays.
        const Result<PLock> more = LockManager::instance()->lockUseLock(folder(QStringLiteral("rolled-back-more")));
        QVERIFY(more.isSuccess() && more.value);
        // This process goes on taking and dropping locks after the failure, and the other
        // process's row stays in place.
        QCOMPARE(lockRowCount(dir), 1);
        QVERIFY(other.finish());
        QCOMPARE(lockRowCount(dir), 0);
    }

    // Nothing waits for the disk: a process that creates lock.sqlite and one that finds it take, free and
    // shut down their locks without calling any of the system's sync functions (counted by strace).
    void locksWaitForNoDisk()
    {
        // The helper runs twice with the same temporary home: the first run creates lock.sqlite
        // and the second finds it. strace follows every thread (-f), prints no messages of its own
        // (-qq) and records only the sync calls, so an empty trace file means none were made.
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed (scripts/setup.sh installs it)");
        QTemporaryDir home(QDir::tempPath() + QLatin1String("/kavlo2-home-XXXXXX"));
        QVERIFY(home.isValid());
        QTemporaryDir traces;
        QVERIFY(traces.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        // The leak checker cannot run under a tracer.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")) + QLatin1String(":detect_leaks=0"));
        const QString used = folder(QStringLiteral("synced-use"));
        const QString installed = folder(QStringLiteral("synced-install"));
        for (const QString &run : { QStringLiteral("creating"), QStringLiteral("finding") }) {
            const QString trace = traces.filePath(run + QLatin1String(".txt"));
            QProcess holder;
            holder.setProcessEnvironment(environment);
            holder.start(strace,
                    { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
                            QStringLiteral("trace=fsync,fdatasync,sync_file_range,syncfs,sync"),
                            helperPath(QStringLiteral("helper_lockholder")) });
            QVERIFY(holder.waitForStarted(60000));
            // All four commands are written at once and the write channel is closed. The helper
            // works through them and ends at the end of its input; the "bye" check below shows
            // that it got there.
            holder.write(QStringLiteral("use\t%1\ninstall\t%2\nrelease\nuse\t%1\n").arg(used, installed).toUtf8());
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(120000));
            const QString out = QString::fromUtf8(holder.readAllStandardOutput());
            const QString shown = run + QLatin1String(":\n") + out + QString::fromUtf8(holder.readAllStandardError());
            QVERIFY2(holder.exitStatus() == QProcess::NormalExit && holder.exitCode() == 0, qPrintable(shown));
            // Two use answers and one install answer show that every command succeeded.
            QVERIFY2(out.count(QLatin1String("use ok ")) == 2 && out.contains(QLatin1String("install ok "))
                            && out.contains(QLatin1String("bye")),
                    qPrintable(shown));
            // The database lies under the temporary home, so the first pass creates it and the
            // second pass finds it.
            QVERIFY(QFile::exists(home.filePath(QStringLiteral(".orvena/kavlo2/lock.sqlite"))));
            // strace made its output file, and wrote no call into it.
            QVERIFY2(QFile::exists(trace), qPrintable(shown));
            const QByteArray calls = readFile(trace);
            QVERIFY2(calls.trimmed().isEmpty(), calls.constData());
        }
    }

    // The first request fails because a file blocks the folder path. Once the path is cleared, the
    // same helper process succeeds, which shows that an open failure is not remembered between
    // requests.
    void failedOpenIsTriedAgain()
    {
        QTemporaryDir home(QDir::tempPath() + QLatin1String("/kavlo2-home-XXXXXX"));
        QVERIFY(home.isValid());
        // A file where the configuration folder's parent should be: the lock database cannot be created.
        QFile blocker(home.filePath(QStringLiteral(".orvena")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString dir = folder(QStringLiteral("open-later"));
        LineProcess holder;
        // The helper is started with the temporary folder as its home, so its lock database is
        // looked for under it.
        QVERIFY(holder.startHolder(home.path()));
        holder.send({ QStringLiteral("use"), dir });
        const QString failed = holder.nextLine();
        QVERIFY2(failed.startsWith(QStringLiteral("use error Could not acquire use lock for \"%1\"").arg(dir)),
                qPrintable(failed));
        QVERIFY2(failed.contains(QLatin1String("SQL DB Error:Could not open lock database")), qPrintable(failed));

        QVERIFY(blocker.remove());
        // Only the folders are made here; the helper creates lock.sqlite itself when the request
        // is retried.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".orvena/kavlo2"))));
        holder.send({ QStringLiteral("use"), dir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
        QVERIFY(QFile::exists(home.filePath(QStringLiteral(".orvena/kavlo2/lock.sqlite"))));
        QVERIFY(holder.finish());
    }

    // A lock database that cannot serve is moved aside (one copy kept) and made anew, with a warning: every
    // process of the user then gets its locks again. Eight processes meet the damage at once; one repairs it.
    void damagedLockDatabaseIsMadeAnew_data()
    {
        QTest::addColumn<QString>("damage");
        for (const char *damage : { "random", "half", "nuls", "first100", "folder", "shape", "shape-id" })
            QTest::newRow(damage) << QString::fromLatin1(damage);
    }

    // Before any helper starts, the file is damaged in one of these ways: filled with patterned
    // bytes or with zero bytes, cut from a valid file, replaced by a folder, given a table of the
    // wrong columns, or given a lock table whose id is TEXT. Eight helpers then ask for use locks
    // together. All of them must succeed, and exactly one must report the repair.
    void damagedLockDatabaseIsMadeAnew()
    {
        QFETCH(QString, damage);
        QTemporaryDir home(QDir::tempPath() + QLatin1String("/kavlo2-home-XXXXXX"));
        QVERIFY(home.isValid());
        const QString config = home.filePath(QStringLiteral(".orvena/kavlo2"));
        QVERIFY(QDir().mkpath(config));
        const QString file = config + QStringLiteral("/lock.sqlite");
        // Runs the statements with the sqlite3 tool in batch mode on the file. The result is true
        // only when the tool finishes in time and exits with 0.
        const auto sqlite = [&file](const QString &statements) {
            QProcess tool;
            tool.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file, statements });
            return tool.waitForFinished(60000) && tool.exitCode() == 0;
        };
        // filled adds 400 rows whose paths are "/p/" followed by 200 digits, 203 characters each,
        // about 81 KB in all. The file therefore spans many pages, and cutting it leaves a broken
        // file rather than an empty one.
        const QString table = QStringLiteral("CREATE TABLE lock (id INTEGER PRIMARY KEY, path TEXT NOT NULL, "
                                             "type NUMERIC NOT NULL, valid_to TEXT NOT NULL, bid TEXT, pid TEXT);");
        // A lock database of many pages, as a busy user's may be.
        const QString filled = table
                + QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                                 "INSERT INTO lock (path, type, valid_to) SELECT printf('/p/%0200d', i), 0, "
                                 "'2999-01-01T00:00:00.000Z' FROM n;");
        if (damage == QLatin1String("random")) {
            // The bytes follow a fixed pattern, so the damage is the same on every run.
            QByteArray bytes(5000, Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) % 251);
            writeFile(file, bytes);
        } else if (damage == QLatin1String("nuls")) {
            writeFile(file, QByteArray(8192, '\0'));
        } else if (damage == QLatin1String("half") || damage == QLatin1String("first100")) {
            QVERIFY(sqlite(filled));
            const QByteArray whole = readFile(file);
            // Checks that the file is larger than 8192 bytes, so "half" still cuts through real
            // pages. "first100" keeps only the first 100 bytes, the size of SQLite's file header.
            QVERIFY(whole.size() > 8192);
            writeFile(file, whole.left(damage == QLatin1String("half") ? whole.size() / 2 : 100));
        } else if (damage == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        } else if (damage == QLatin1String("shape")) {
            QVERIFY(sqlite(QStringLiteral("CREATE TABLE lock (x TEXT);")));
        } else {
            QVERIFY(sqlite(QStringLiteral("CREATE TABLE lock (id TEXT, path TEXT NOT NULL, type NUMERIC NOT NULL, "
                                          "valid_to TEXT NOT NULL, bid TEXT, pid TEXT);")));
        }

        std::vector<std::unique_ptr<LineProcess>> holders;
        for (int i = 0; i < 8; ++i) {
            holders.push_back(std::make_unique<LineProcess>());
            QVERIFY(holders.back()->startHolder(home.path()));
        }
        for (int i = 0; i < 8; ++i)
            holders[i]->send({ QStringLiteral("use"), folder(QStringLiteral("damaged-%1").arg(i)) });
        int repairs = 0;
        for (int i = 0; i < 8; ++i) {
            const QString line = holders[i]->nextLine();
            QVERIFY2(line.startsWith(QLatin1String("use ok ")), qPrintable(line + holders[i]->errorOutput()));
            const QString err = holders[i]->errorOutput();
            // The repairing helper is recognised by its warning, and only that helper has to name
            // the kept copy.
            if (err.contains(QStringLiteral("Lock database \"%1\" was damaged").arg(file))) {
                ++repairs;
                QVERIFY2(err.contains(QStringLiteral("kept as \"%1.damaged\" and made anew").arg(file)),
                        qPrintable(err));
            }
        }
        // One repair among eight helpers: the others found the new file or waited until it
        // existed.
        QCOMPARE(repairs, 1);
        QVERIFY(QFileInfo(file).isFile());
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".damaged")));
        // A folder in the file's place is moved aside whole, together with its contents.
        if (damage == QLatin1String("folder"))
            QVERIFY(QFileInfo::exists(file + QStringLiteral(".damaged/inside")));

        // The locks are rows of the new file, and seen by every process: a locked folder is not moved.
        LineProcess mover;
        QVERIFY(mover.startHolder(home.path()));
        // Helper 0 still holds its use lock on damaged-0 in the new file, so the move is refused.
        // This shows that the remade database is shared by every process.
        mover.send({ QStringLiteral("move"), path(QStringLiteral("damaged-0")), path(QStringLiteral("moved")) });
        QCOMPARE(mover.nextLine(), QStringLiteral("move started"));
        QCOMPARE(mover.nextLine(), QStringLiteral("move false"));
        for (const auto &holder : holders)
            QVERIFY(holder->finish());
        QVERIFY(mover.finish());
        // The mover was started after the repair, so it found a working database and reported no
        // damage.
        QVERIFY2(!mover.errorOutput().contains(QLatin1String("was damaged")), qPrintable(mover.errorOutput()));
    }

    // A second damage later replaces the one copy kept, not adds to it.
    void oneDamagedCopyIsKept()
    {
        // In each of two rounds, 4096 bytes of garbage are written and a helper repairs the file.
        // After each round the kept copy equals that round's garbage, so the second repair
        // replaced the first copy.
        QTemporaryDir home(QDir::tempPath() + QLatin1String("/kavlo2-home-XXXXXX"));
        QVERIFY(home.isValid());
        const QString config = home.filePath(QStringLiteral(".orvena/kavlo2"));
        QVERIFY(QDir().mkpath(config));
        const QString file = config + QStringLiteral("/lock.sqlite");
        for (const QByteArray &garbage : { QByteArray(4096, 'a'), QByteArray(4096, 'b') }) {
            QFile::remove(file);
            writeFile(file, garbage);
            LineProcess holder;
            QVERIFY(holder.startHolder(home.path()));
            holder.send({ QStringLiteral("use"), folder(QStringLiteral("twice")) });
            QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
            QVERIFY(holder.finish());
            QCOMPARE(readFile(file + QStringLiteral(".damaged")), garbage);
        }
        // Hidden entries are listed too. The live database and its -wal and -shm files are removed
        // from the list, so only the single damaged copy may remain.
        QStringList entries = QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        entries.removeAll(QStringLiteral("lock.sqlite"));
        entries.removeAll(QStringLiteral("lock.sqlite-wal"));
        entries.removeAll(QStringLiteral("lock.sqlite-shm"));
        QCOMPARE(entries, QStringList{ QStringLiteral("lock.sqlite.damaged") });
    }

    // A lock database that cannot be created says which file and why, to the log and to the user; a full disk
    // adds the advice to look at it. Nothing is moved aside: making it anew would not help.
    void uncreatableLockDatabaseNamesFileAndReason_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("no permission") << QStringLiteral("permission");
        QTest::newRow("disk full") << QStringLiteral("full");
    }

    // Both causes need root. For "permission" the helper runs as user 65534 under setpriv. For
    // "full", a 256 KB tmpfs is mounted over the configuration folder in the helper's own mount
    // namespace and filled before the helper starts. In both cases the answer must name the file
    // and the reason, in the log part and in the user part.
    void uncreatableLockDatabaseNamesFileAndReason()
    {
        QFETCH(QString, cause);
        if (::geteuid() != 0)
            QSKIP("dropping privileges with setpriv or mounting a small file system needs root");
        QTemporaryDir home(QDir::tempPath() + QLatin1String("/kavlo2-home-XXXXXX"));
        QVERIFY(home.isValid());
        const QString config = home.filePath(QStringLiteral(".orvena/kavlo2"));
        QVERIFY(QDir().mkpath(config));
        const QString file = config + QStringLiteral("/lock.sqlite");
        const QString dir = folder(QStringLiteral("uncreatable"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        QProcess holder;
        holder.setProcessEnvironment(env);
        if (cause == QLatin1String("permission")) {
            // Only the home folder changes owner. The configuration folder below it stays root's,
            // so the unprivileged helper cannot create lock.sqlite there.
            QVERIFY(QProcess::execute(QStringLiteral("chown"), { QStringLiteral("65534:65534"), home.path() }) == 0);
            holder.start(QStringLiteral("setpriv"),
                    { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), helperPath(QStringLiteral("helper_lockholder")) });
        } else {
            // A file system of its own, in a mount namespace of the helper's own, filled up to the last block.
            const QString script = QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 90; "
                                                  "dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null; exec \"$2\"");
            holder.start(QStringLiteral("unshare"),
                    { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                            QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), config,
                            helperPath(QStringLiteral("helper_lockholder")) });
        }
        QVERIFY(holder.waitForStarted(60000));
        // Waits for either the helper's first line or its end, so a failed mount (exit code 90
        // from the script) is noticed instead of waiting for a line that never comes.
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 60000));
        if (holder.state() == QProcess::NotRunning && holder.exitCode() == 90)
            QSKIP("mounting a file system is not allowed here");
        // The helper announces "ready" before it takes commands.
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        holder.write((QStringLiteral("use\t") + dir + QLatin1Char('\n')).toUtf8());
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine(); }, 60000));
        const QString answer = QString::fromUtf8(holder.readLine()).trimmed();
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(60000));

        QVERIFY2(answer.startsWith(QLatin1String("use error ")), qPrintable(answer));
        // The text after " || user: " is the message meant for the user; the text before it is the
        // log form, which carries the system's error number and description.
        const QString user = answer.section(QStringLiteral(" || user: "), 1);
        if (cause == QLatin1String("permission")) {
            QVERIFY2(answer.contains(QStringLiteral("\"%1\". Reason: (0x0d) Permission denied").arg(file)),
                    qPrintable(answer));
            QCOMPARE(user,
                    QStringLiteral("Nepodarilo sa otvoriť súbor \"%1\". Dôvod: Prístup odmietnutý. ()").arg(file));
        } else {
            QVERIFY2(answer.contains(QStringLiteral("\"%1\". Reason: (0x1c) No space left on device").arg(file)),
                    qPrintable(answer));
            QCOMPARE(user,
                    QStringLiteral("Zápis do súboru \"%1\" zlyhal. Dôvod: Nedostatok voľného miesta. (Skontrolujte "
                                   "miesto na disku.)")
                            .arg(file));
        }
        // No copy is moved aside, because a permission or space failure is not treated as damage.
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".damaged")));
    }

    // A home folder of about 1000 bytes, twice what SQLite takes as a path: locks work all the same, and two
    // processes see each other's.
    void longHome()
    {
        // Path segments of up to 200 characters are appended until the home path reaches 1000
        // characters. For example, starting from a 31-character root the lengths run 232, 433,
        // 634, 835 and then 1001, because the last segment is cut to 165 characters.
        QTemporaryDir root(QDir::tempPath() + QLatin1String("/kavlo2-home-XXXXXX"));
        QVERIFY(root.isValid());
        QString home = root.path();
        while (home.size() < 1000)
            home += QLatin1Char('/') + QString(qMin<qsizetype>(200, 1000 - home.size()), QLatin1Char('h'));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.orvena/kavlo2")));
        const QString dir = folder(QStringLiteral("long-home"));
        LineProcess holder;
        QVERIFY(holder.startHolder(home));
        holder.send({ QStringLiteral("use"), dir });
        const QString used = holder.nextLine();
        QVERIFY2(used.startsWith(QLatin1String("use ok ")), qPrintable(used + holder.errorOutput()));
        LineProcess mover;
        QVERIFY(mover.startHolder(home));
        // The first move is refused while the holder's lock stands, and the same move succeeds
        // after the holder has ended. Both helpers therefore reached one database through the long
        // path.
        mover.send({ QStringLiteral("move"), dir, path(QStringLiteral("long-home-moved")) });
        QCOMPARE(mover.nextLine(), QStringLiteral("move started"));
        QCOMPARE(mover.nextLine(), QStringLiteral("move false"));
        QVERIFY(holder.finish());
        mover.send({ QStringLiteral("move"), dir, path(QStringLiteral("long-home-moved")) });
        QCOMPARE(mover.nextLine(), QStringLiteral("move started"));
        QCOMPARE(mover.nextLine(), QStringLiteral("move true"));
        QVERIFY(mover.finish());
        // A non-empty file at the long path shows that the database really lives there.
        QVERIFY(QFileInfo(home + QStringLiteral("/.orvena/kavlo2/lock.sqlite")).size() > 0);
    }
};

KAVLO_TEST_MAIN(TestLockManagerProcesses)
#include "tst_lockmanagerprocesses.moc"
