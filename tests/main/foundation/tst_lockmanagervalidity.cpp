/*
 * Checks how lock rows keep, lose and regain validity over time when another process holds them.
 * Each test starts a separate holder process and drives it one command line at a time, reading its
 * answer line before going on. It then checks the valid-to time and row count of the lock rows
 * stored for a folder, and tries for the same install lock from this process. Passing
 * `holder.finish()` ends the holder, and its rows are gone after that.
 */
#include "foundation/lockmanager.h"
#include "locktestsupport.h"
#include "testsupport.h"

#include <QElapsedTimer>

using namespace kavlo::test;
using PLock = QSharedPointer<LockManager::Lock>;

// Validity over time between real processes: refreshing, expiry of a dead or silent holder, a live holder
// outlasting many validity windows, and a row lost while its holder lives.
class TestLockManagerValidity : public LockTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Stops the whole run early if this process cannot take even a plain use lock.
        QVERIFY(LockManager::instance()->lockUseLock(folder(QStringLiteral("first"))).isSuccess());
    }

    void liveProcessRefreshesItsRows()
    {
        const QString useDir = folder(QStringLiteral("refreshed-use"));
        const QString installDir = folder(QStringLiteral("refreshed-install"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("use"), useDir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
        holder.send({ QStringLiteral("install"), installDir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("install ok ")));

        // Takes the first valid-to of each row right after the holder reported both locks, as the
        // baseline for refreshes.
        const QDateTime use0 = lockValidTo(useDir);
        const QDateTime install0 = lockValidTo(installDir);
        QVERIFY(use0.isValid() && install0.isValid());
        // Two newer valid-to times in a row show that the holder refreshes periodically, not just
        // once.
        const QDateTime use1 = waitForNewValidTo(useDir, use0);
        QVERIFY(use1 > use0);
        const QDateTime use2 = waitForNewValidTo(useDir, use1);
        QVERIFY(use2 > use1);
        // Passes are 5 s apart; an install lock is extended by 10 s, a use lock by 60 s.
        QVERIFY(use1.msecsTo(use2) >= 4500);
        const QDateTime install2 = lockValidTo(installDir);
        QVERIFY(install2 > install0);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // If the last pass ran at t, install2 is about t+10 and use2 about t+60, so install2 ≤
        // now+10 and use2 > now+10 while fewer than 50 s have passed since t.
        QVERIFY(install2 <= now.addSecs(10));
        QVERIFY(use2 <= now.addSecs(60));
        QVERIFY(use2 > now.addSecs(10));
        QVERIFY(holder.finish());
        // Finishing the holder releases both rows; nothing is left to expire later.
        QCOMPARE(lockRowCount(useDir), 0);
        QCOMPARE(lockRowCount(installDir), 0);
    }

    void installLockOfKilledProcessExpires()
    {
        const QString dir = folder(QStringLiteral("killed"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("install"), dir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("install ok ")));
        Result<PLock> ours = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(ours.isSuccess());
        // While the holder lives, a request still succeeds; being refused shows only as a null
        // lock, not as an error.
        QVERIFY(!ours.value);

        holder.kill();
        // Read after the kill, this is the last valid-to the dead holder will ever write.
        const QDateTime lastValidTo = lockValidTo(dir);
        QVERIFY(lastValidTo.isValid());
        // Retries once a second for up to 120 s, and stops as soon as the lock is granted.
        for (int i = 0; i < 120 && !ours.value; ++i) {
            QTest::qWait(1000);
            ours = LockManager::instance()->lockInstallLock(dir);
            QVERIFY2(ours.isSuccess(), qPrintable(ours.trace()));
        }
        QVERIFY(ours.value);
        // Granted only once the dead holder's row had run out.
        QVERIFY(QDateTime::currentDateTimeUtc() >= lastValidTo);
        // Only our own row remains; the dead holder's row was removed before ours was added.
        QCOMPARE(lockRowCount(dir), 1);
    }

    void disabledInstallLocksExpireWhileHolderLives()
    {
        const QString installDir = folder(QStringLiteral("disabled-install"));
        const QString useDir = folder(QStringLiteral("disabled-use"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("install"), installDir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("install ok ")));
        holder.send({ QStringLiteral("use"), useDir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
        holder.send({ QStringLiteral("disable") });
        QCOMPARE(holder.nextLine(), QStringLiteral("disabled"));

        // Starts with no lock, so the loop runs at least once.
        Result<PLock> ours;
        for (int i = 0; i < 120 && !ours.value; ++i) {
            QTest::qWait(1000);
            ours = LockManager::instance()->lockInstallLock(installDir);
            QVERIFY2(ours.isSuccess(), qPrintable(ours.trace()));
        }
        // The holder still runs and keeps its use lock; only its install lock ran out.
        QVERIFY(ours.value);
        // The use row is still stored while the holder runs.
        QCOMPARE(lockRowCount(useDir), 1);
        QVERIFY(holder.finish());
        // Once the holder ends, its use row is released too.
        QCOMPARE(lockRowCount(useDir), 0);
    }

    void liveInstallLockOutlivesItsValidity()
    {
        const QString dir = folder(QStringLiteral("outlives"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("install"), dir });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("install ok ")));
        const QDateTime firstValidTo = lockValidTo(dir);
        QVERIFY(firstValidTo.isValid());

        // Well past the 10 s of the first validity; every attempt also purges expired rows.
        QElapsedTimer polling;
        polling.start();
        // Every 250 ms for 15 s, each attempt must succeed and be refused.
        while (polling.elapsed() < 15000) {
            const Result<PLock> ours = LockManager::instance()->lockInstallLock(dir);
            QVERIFY2(ours.isSuccess(), qPrintable(ours.trace()));
            QVERIFY2(!ours.value, "granted while its holder lives");
            QTest::qWait(250);
        }
        // At least 2 s past the first validity, so a holder that never refreshed would have
        // expired by now.
        QVERIFY(QDateTime::currentDateTimeUtc() > firstValidTo.addSecs(2));
        // The holder has pushed the valid-to forward and kept its single row.
        QVERIFY(lockValidTo(dir) > firstValidTo);
        QCOMPARE(lockRowCount(dir), 1);

        QVERIFY(holder.finish());
        // With the holder gone, the very next request is granted.
        const Result<PLock> ours = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(ours.isSuccess() && ours.value);
    }

    void lostLockIsReported()
    {
        const QString lostDir = folder(QStringLiteral("lost"));
        const QString keptDir = folder(QStringLiteral("lost-kept"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("use"), lostDir });
        // The answer line carries the lock id that the delete and the expected warning both read
        // back.
        const QString lostLine = holder.nextLine();
        QVERIFY(lostLine.startsWith(QLatin1String("use ok ")));
        holder.send({ QStringLiteral("install"), keptDir });
        const QString keptLine = holder.nextLine();
        QVERIFY(keptLine.startsWith(QLatin1String("install ok ")));
        // Purged as another process does once a holder has stalled past its validity.
        lockSql(QStringLiteral("DELETE FROM lock WHERE id=%1").arg(lockIdFrom(lostLine)));

        const QString warning = QStringLiteral("Lock %1 on \"%2\" was lost").arg(lockIdFrom(lostLine)).arg(lostDir);
        // Waits up to 60 s for the holder to notice the missing row on one of its refresh passes.
        QVERIFY2(QTest::qWaitFor([&] { return holder.errorOutput().contains(warning); }, 60000),
                qPrintable(holder.errorOutput()));
        // The install lock whose row is still there must never be reported.
        QVERIFY(!holder.errorOutput().contains(QStringLiteral("Lock %1 on").arg(lockIdFrom(keptLine))));
        // Said once: the next pass refreshes the kept lock and no longer looks for the lost one.
        const QDateTime kept = lockValidTo(keptDir);
        QVERIFY(waitForNewValidTo(keptDir, kept) > kept);
        QCOMPARE(holder.errorOutput().count(warning), 1);
        // The holder does not recreate the deleted row.
        QCOMPARE(lockRowCount(lostDir), 0);

        holder.send({ QStringLiteral("release") });
        // Releasing removes the kept row while the holder still runs.
        QCOMPARE(holder.nextLine(), QStringLiteral("released"));
        QCOMPARE(lockRowCount(keptDir), 0);
        QVERIFY(holder.finish());
        // Neither the lost row nor the release produced any other error report.
        QVERIFY2(!holder.errorOutput().contains(QLatin1String("Could not")), qPrintable(holder.errorOutput()));
    }
};

KAVLO_TEST_MAIN(TestLockManagerValidity)
#include "tst_lockmanagervalidity.moc"
