#include "foundation/lockmanager.h"
#include "locktestsupport.h"
#include "testsupport.h"

#include <QProcess>

using namespace kavlo::test;
using PLock = QSharedPointer<LockManager::Lock>;

namespace {
// One way for the lock holder helper to end, with the exit code that proves it got there.
struct ExitWay
{
    QStringList arguments;
    int exitCode;
};

QList<ExitWay> exitWays(const QString &dir)
{
    const QString exit = QStringLiteral("--exit");
    return { { { exit, QStringLiteral("return"), dir }, 3 }, { { exit, QStringLiteral("exit"), dir }, 4 },
        { { exit, QStringLiteral("shutdown"), dir }, 5 }, { { exit, QStringLiteral("no-app"), dir }, 6 } };
}

// What went wrong with one finished run, or an empty text.
QString checkRun(QProcess &process, const ExitWay &way)
{
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString name = way.arguments.mid(0, 2).join(QLatin1Char(' '));
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("%1: ended by a signal\n%2").arg(name, err);
    if (process.exitCode() != way.exitCode)
        return QStringLiteral("%1: exit code %2 instead of %3\n%4")
                .arg(name)
                .arg(process.exitCode())
                .arg(way.exitCode)
                .arg(err);
    if (!out.isEmpty())
        return QStringLiteral("%1: printed \"%2\"").arg(name, out);
    if (!err.isEmpty())
        return QStringLiteral("%1: wrote to standard error\n%2").arg(name, err);
    return QString();
}
} // namespace

// How a process's locks end with the process: the refresh thread is joined before Qt's statics go, the rows
// still held are released, and every normal end keeps its own exit code.
class TestLockManagerExit : public LockTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(LockManager::instance()->lockUseLock(folder(QStringLiteral("first"))).isSuccess());
    }

    void instanceIsCreatedOnce()
    {
        for (int run = 0; run < 3; ++run) {
            LineProcess racer;
            QVERIFY(racer.start(
                    helperPath(QStringLiteral("helper_lockholder")), { QStringLiteral("--race-instance") }));
            QCOMPARE(racer.nextLine(), QStringLiteral("instances 1"));
            QVERIFY(racer.finish());
        }
    }

    void heldLockIsReleasedAtExit_data()
    {
        QTest::addColumn<int>("way");
        const QList<ExitWay> ways = exitWays(QString());
        for (int i = 0; i < ways.size(); ++i)
            QTest::newRow(qPrintable(ways[i].arguments[1])) << i;
    }

    void heldLockIsReleasedAtExit()
    {
        QFETCH(int, way);
        const QString dir = folder(QStringLiteral("held-at-exit-") + QTest::currentDataTag());
        const ExitWay exitWay = exitWays(dir).at(way);
        QProcess helper;
        helper.start(helperPath(QStringLiteral("helper_lockholder")), exitWay.arguments);
        QVERIFY(helper.waitForFinished(120000));
        const QString problem = checkRun(helper, exitWay);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Gone with the process, not 60 s later.
        QCOMPARE(lockRowCount(dir), 0);
    }

    void shutdownEndsLocking()
    {
        const QString held = folder(QStringLiteral("shutdown-held"));
        const QString later = folder(QStringLiteral("shutdown-later"));
        LineProcess holder;
        QVERIFY(holder.startHolder());
        holder.send({ QStringLiteral("use"), held });
        QVERIFY(holder.nextLine().startsWith(QLatin1String("use ok ")));
        holder.send({ QStringLiteral("shutdown") });
        QCOMPARE(holder.nextLine(), QStringLiteral("shut down"));
        QCOMPARE(lockRowCount(held), 0);

        holder.send({ QStringLiteral("install"), later });
        const QString refused = holder.nextLine();
        QVERIFY2(refused.startsWith(
                         QStringLiteral("install error Could not acquire install lock for \"%1\"").arg(later)),
                qPrintable(refused));
        QVERIFY(refused.contains(QLatin1String("The lock manager has shut down")));
        QCOMPARE(lockRowCount(later), 0);
        // Dropping the lock taken before touches no table.
        holder.send({ QStringLiteral("release") });
        QCOMPARE(holder.nextLine(), QStringLiteral("released"));
        QVERIFY(holder.finish());
        QVERIFY2(holder.errorOutput().isEmpty(), qPrintable(holder.errorOutput()));
    }

    void manyShortLivedProcesses()
    {
        // Every way to end, right after the refresh thread has started, a few hundred times over. The helper
        // forks the processes, so the loop costs seconds.
        const QString dir = folder(QStringLiteral("short-lived"));
        QProcess loop;
        // Each way's own leak check runs in heldLockIsReleasedAtExit; here it would only double the time.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        loop.setProcessEnvironment(environment);
        loop.start(helperPath(QStringLiteral("helper_lockholder")),
                { QStringLiteral("--exit-loop"), QStringLiteral("300"),
                        QString::number(qBound(2, QThread::idealThreadCount(), 8)), dir });
        QVERIFY(loop.waitForFinished(300000));
        const QString out = QString::fromLocal8Bit(loop.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(loop.readAllStandardError());
        QVERIFY2(loop.exitStatus() == QProcess::NormalExit && loop.exitCode() == 0, qPrintable(out + err));
        QCOMPARE(out, QStringLiteral("runs 300 problems 0\n"));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(lockRowCount(dir), 0);
    }
};

KAVLO_TEST_MAIN(TestLockManagerExit)
#include "tst_lockmanagerexit.moc"
