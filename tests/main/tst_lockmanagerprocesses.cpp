#include "lockmanager.h"
#include "locktestsupport.h"
#include "testsupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/resource.h>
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

    void eightProcessesRaceForOneInstallLock()
    {
        const QString dir = folder(QStringLiteral("race"));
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
        QCOMPARE(lockRowCount(dir), 1);
        for (const auto &holder : holders)
            QVERIFY(holder->finish());
        QCOMPARE(lockRowCount(dir), 0);
    }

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
        QCOMPARE(lockRowCount(dir), 2);

        Result<bool> moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        ours.value.reset();
        moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        QVERIFY(QDir(dir).exists());

        holder.send({ QStringLiteral("release") });
        QCOMPARE(holder.nextLine(), QStringLiteral("released"));
        moved = LockManager::instance()->moveDir(dir, target);
        QVERIFY2(moved.isSuccess(), qPrintable(moved.trace()));
        QVERIFY(moved.value);
        QVERIFY(!QDir(dir).exists());
        QVERIFY(QDir(target).exists());
        QVERIFY(holder.finish());
    }

    void busyDatabaseIsWaitedFor()
    {
        const QString waitingDir = folder(QStringLiteral("busy-waiting"));
        const QString heldDir = folder(QStringLiteral("busy-held"));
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
        QCOMPARE(shell.nextLine(), QStringLiteral("held"));

        LineProcess waiting;
        QVERIFY(waiting.startHolder());
        waiting.send({ QStringLiteral("use"), waitingDir });
        QVERIFY(QTest::qWaitFor([&] { return waiting.errorOutput().contains(warning); }, 120000));
        QVERIFY(waiting.pendingLines().isEmpty());
        // The holder's refresh passes wait as well, twice at least...
        QVERIFY(QTest::qWaitFor([&] { return holding.errorOutput().count(warning) >= 2; }, 120000));
        // ...while a process without locks runs no refresh statement at all.
        QVERIFY2(!idle.errorOutput().contains(warning), qPrintable(idle.errorOutput()));

        shell.send({ QStringLiteral("COMMIT;") });
        QVERIFY(shell.finish());
        QVERIFY(waiting.nextLine().startsWith(QLatin1String("use ok ")));
        QCOMPARE(lockRowCount(waitingDir), 1);
        QVERIFY(waiting.finish());
        QVERIFY(holding.finish());
        QVERIFY(idle.finish());
        QVERIFY(!idle.errorOutput().contains(warning));
    }

    void othersWorkWhileMoveKeepsFailing()
    {
        const QString source = folder(QStringLiteral("stuck"));
        const QString target = path(QStringLiteral("stuck-missing-parent/moved"));
        const QString heldDir = folder(QStringLiteral("stuck-held"));
        LineProcess other;
        QVERIFY(other.startHolder());
        other.send({ QStringLiteral("use"), heldDir });
        QVERIFY(other.nextLine().startsWith(QLatin1String("use ok ")));
        const QDateTime before = lockValidTo(heldDir);

        LineProcess mover;
        QVERIFY(mover.startHolder());
        mover.send({ QStringLiteral("move"), source, target });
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
        QVERIFY2(mover.pendingLines().isEmpty(), "the move ended before the others were done");

        // After 30 failed attempts the folder stays where it was.
        QCOMPARE(mover.nextLine(), QStringLiteral("move false"));
        QVERIFY(QDir(source).exists());
        QVERIFY(mover.finish());
        QVERIFY(other.finish());
    }

    void reusedIdOfAnotherProcessIsNotDeleted()
    {
        const QString dir = folder(QStringLiteral("reused"));
        LineProcess other;
        QVERIFY(other.startHolder());
        other.send({ QStringLiteral("use"), dir });
        const QString line = other.nextLine();
        QVERIFY(line.startsWith(QLatin1String("use ok ")));
        const qint64 id = lockIdFrom(line);
        // Gone as a purge would remove it; SQLite then hands the same id to the next insert.
        lockSql(QStringLiteral("DELETE FROM lock WHERE id=%1").arg(id));

        Result<PLock> ours = LockManager::instance()->lockUseLock(dir);
        QVERIFY(ours.isSuccess() && ours.value);
        QCOMPARE(ours.value->id(), id);
        other.send({ QStringLiteral("release") });
        QCOMPARE(other.nextLine(), QStringLiteral("released"));
        QCOMPARE(lockSql(QStringLiteral("SELECT id, bid FROM lock WHERE path=%1").arg(sqlQuoted(dir))),
                QStringLiteral("%1|%2").arg(id).arg(ours.value->key()));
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
        QCOMPARE(lockRowCount(dir), 2);
        use.value.reset();
        QCOMPARE(lockRowCount(dir), 1);

        reader.send({ QStringLiteral("COMMIT;") });
        QVERIFY(reader.finish());
    }

    void rolledBackIdIsNotDeleted()
    {
        const QString dir = folder(QStringLiteral("rolled-back"));
        const qint64 nextId = lockSql(QStringLiteral("SELECT coalesce(max(id), 0) + 1 FROM lock")).toLongLong();
        // No file of this process may grow, as on a full disk: the insert below is made in memory, but its
        // commit cannot be written to the log.
        Result<PLock> ours;
        {
            struct rlimit old;
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            struct rlimit none = old;
            none.rlim_cur = 0;
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
            const auto restore = qScopeGuard([&] {
                setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, oldHandler);
            });
            ours = LockManager::instance()->lockUseLock(dir);
        }
        QVERIFY(ours.isError());
        // The commit failed, not the insert.
        QVERIFY2(ours.trace().startsWith(
                         QStringLiteral("SQL DB Error:Could not acquire use lock for \"%1\": ").arg(dir)),
                qPrintable(ours.trace()));
        QCOMPARE(lockRowCount(dir), 0);

        // The rolled-back id goes to the next insert, here another process's lock.
        LineProcess other;
        QVERIFY(other.startHolder());
        other.send({ QStringLiteral("use"), dir });
        const QString line = other.nextLine();
        QVERIFY(line.startsWith(QLatin1String("use ok ")));
        QCOMPARE(lockIdFrom(line), nextId);
        // This process goes on taking and dropping locks; the other's row stays.
        const Result<PLock> more = LockManager::instance()->lockUseLock(folder(QStringLiteral("rolled-back-more")));
        QVERIFY(more.isSuccess() && more.value);
        QCOMPARE(lockRowCount(dir), 1);
        QVERIFY(other.finish());
        QCOMPARE(lockRowCount(dir), 0);
    }

    // Nothing waits for the disk: a process that creates lock.sqlite and one that finds it take, free and
    // shut down their locks without calling any of the system's sync functions (counted by strace).
    void locksWaitForNoDisk()
    {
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
            holder.write(QStringLiteral("use\t%1\ninstall\t%2\nrelease\nuse\t%1\n").arg(used, installed).toUtf8());
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(120000));
            const QString out = QString::fromUtf8(holder.readAllStandardOutput());
            const QString shown = run + QLatin1String(":\n") + out + QString::fromUtf8(holder.readAllStandardError());
            QVERIFY2(holder.exitStatus() == QProcess::NormalExit && holder.exitCode() == 0, qPrintable(shown));
            QVERIFY2(out.count(QLatin1String("use ok ")) == 2 && out.contains(QLatin1String("install ok "))
                            && out.contains(QLatin1String("bye")),
                    qPrintable(shown));
            QVERIFY(QFile::exists(home.filePath(QStringLiteral(".orvena/kavlo2/lock.sqlite"))));
            // strace made its output file, and wrote no call into it.
            QVERIFY2(QFile::exists(trace), qPrintable(shown));
            const QByteArray calls = readFile(trace);
            QVERIFY2(calls.trimmed().isEmpty(), calls.constData());
        }
    }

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
        QVERIFY(holder.startHolder(home.path()));
        holder.send({ QStringLiteral("use"), dir });
        const QString failed = holder.nextLine();
        QVERIFY2(failed.startsWith(QStringLiteral("use error Could not acquire use lock for \"%1\"").arg(dir)),
                qPrintable(failed));
        QVERIFY2(failed.contains(QLatin1String("SQL DB Error:Could not open lock database")), qPrintable(failed));

        QVERIFY(blocker.remove());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".orvena/kavlo2"))));
        holder.send({ QStringLiteral("use"), dir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
        QVERIFY(QFile::exists(home.filePath(QStringLiteral(".orvena/kavlo2/lock.sqlite"))));
        QVERIFY(holder.finish());
    }
};

KAVLO_TEST_MAIN(TestLockManagerProcesses)
#include "tst_lockmanagerprocesses.moc"
