// Runs the real kavlo2 from the staged bundle on a user's state files that SQLite finds damaged: a lock database
// or a per-user database of random bytes, cut short, of NULs, a folder in its place, or a table of another shape.
// The installed product still starts, the log says what was repaired, and a remembered choice lost with the
// database works again once given anew. Each case runs on a copy of one installation.
#include "launcherrun.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "xvfbdisplay.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace kavlo::test;
using Answer = XvfbAnswer;
using Run = XvfbRun;

namespace {
constexpr int RunTimeoutMs = 90000;
const QString ProductId = QStringLiteral("sk.orvena.app.test");

bool sqlite(const QString &file, const QString &statements)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file, statements });
    return tool.waitForFinished(60000) && tool.exitCode() == 0;
}

// Damages the SQLite file in one of the ways a crash, a full disk or another program leaves it. `fill` makes
// the file large (rows of its own table) before it is cut short; `table` gets another shape.
bool damage(const QString &file, const QString &how, const QString &table, const QString &fill)
{
    if (how == QLatin1String("random")) {
        QByteArray bytes(6000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        QFile::remove(file);
        writeFile(file, bytes);
    } else if (how == QLatin1String("nuls")) {
        QFile::remove(file);
        writeFile(file, QByteArray(8192, '\0'));
    } else if (how == QLatin1String("half") || how == QLatin1String("first100")) {
        // Made large first, so that half of it lacks pages that are in use.
        if (!sqlite(file,
                    QStringLiteral("PRAGMA journal_mode=DELETE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                                   "i + 1 FROM n WHERE i < 300) ")
                            + fill))
            return false;
        const QByteArray whole = readFile(file);
        QFile::remove(file);
        writeFile(file, whole.left(how == QLatin1String("half") ? whole.size() / 2 : 100));
    } else if (how == QLatin1String("folder")) {
        QFile::remove(file);
        return QDir().mkpath(file + QStringLiteral("/inside"));
    } else if (how == QLatin1String("shape")) {
        return sqlite(file, QStringLiteral("DROP TABLE %1; CREATE TABLE %1 (x TEXT);").arg(table));
    }
    for (const char *companion : { "-wal", "-shm", "-journal" })
        QFile::remove(file + QLatin1String(companion));
    return true;
}

} // namespace

class TestDamagedStateEndToEnd : public QObject
{
    Q_OBJECT

    QProcessEnvironment baseEnvironment(const QString &home) const
    {
        QProcessEnvironment env = kavlo2Environment(home);
        env.insert(QStringLiteral("KAVLO_TESTAPP_EXIT"), QStringLiteral("7"));
        return env;
    }

    // A HOME holding the product installed with the choice to run it remembered.
    QString installedHome()
    {
        m_homes.append(std::make_shared<QTemporaryDir>());
        const QString home = m_homes.last()->path();
        QProcess copy;
        copy.start(QStringLiteral("cp"), { QStringLiteral("-a"), m_installed.path() + QStringLiteral("/."), home });
        if (!copy.waitForFinished(60000) || copy.exitCode() != 0)
            return QString();
        return home;
    }

    Run offscreen(const QString &home)
    {
        return runOffscreen(kavlo2Program(), { m_url.toString() }, baseEnvironment(home), RunTimeoutMs);
    }

    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<TestHttpServer> m_server;
    QList<std::shared_ptr<QTemporaryDir>> m_homes;
    QTemporaryDir m_work;
    QTemporaryDir m_installed;
    QUrl m_url;

    // The offer answered with its default button and the remember box ticked.
    const Answer answerAndRemember{ QStringLiteral("^Kavlo 2$"), 740,
        { QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Return") } };

private Q_SLOTS:
    void initTestCase()
    {
#ifndef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QSKIP("this build of kavlo2 does not trust the test root for HTTPS (configure with "
              "-DKAVLO_USE_TEST_TLS_ROOT=ON)");
#endif
        QVERIFY2(XvfbDisplay::toolsFound(), "Xvfb or xdotool is missing: run scripts/setup.sh");
        m_display = std::make_unique<XvfbDisplay>();
        QVERIFY(m_display->start());
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        ProductFixture::Product product;
        product.id = ProductId;
        product.version = QStringLiteral("1.2.3");
        product.actions = ProductFixture::action(QStringLiteral("run"), ProductId);
        m_url = ProductFixture(m_server.get(), m_work.path()).serve(QStringLiteral("app.xml"), product);

        const QString home = m_installed.path();
        QVERIFY(QDir().mkpath(kavlo2ConfigDir(home) + QStringLiteral("/log")));
        const Run install = m_display->run(
                kavlo2Program(), { m_url.toString() }, baseEnvironment(home), { answerAndRemember }, RunTimeoutMs);
        QVERIFY2(install.exitCode == 7, qPrintable(install.shown()));
        // Remembered: the next run shows nothing.
        const Run again = offscreen(home);
        QVERIFY2(again.exitCode == 7, qPrintable(again.shown()));
        for (const QString &name : QDir(kavlo2ConfigDir(home) + QStringLiteral("/log")).entryList(QDir::Files))
            QFile::remove(kavlo2ConfigDir(home) + QStringLiteral("/log/") + name);
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_display.reset();
    }

    void init()
    {
        m_server->clearRequests();
    }

    void damagedLockDatabase_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : { "random", "half", "nuls", "first100", "folder", "shape" })
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    // The lock database holds only rows that expire: it is made anew, and the installed product runs as before,
    // with its remembered choice and without downloading its archive again.
    void damagedLockDatabase()
    {
        QFETCH(QString, how);
        const QString home = installedHome();
        QVERIFY(!home.isEmpty());
        const QString file = kavlo2ConfigDir(home) + QStringLiteral("/lock.sqlite");
        QVERIFY(damage(file, how, QStringLiteral("lock"),
                QStringLiteral("INSERT INTO lock (path, type, valid_to) SELECT printf('/p/%0500d', i), 0, "
                               "'2000-01-01T00:00:00.000Z' FROM n;")));

        const Run run = offscreen(home);
        QVERIFY2(run.exitCode == 7, qPrintable(run.shown() + kavlo2Logs(home)));
        QVERIFY(m_server->requests(QStringLiteral("/%1-1.2.3.zip").arg(ProductId)).isEmpty());
        const QString log = kavlo2Logs(home);
        QVERIFY2(log.contains(QStringLiteral("Lock database \"%1\" was damaged").arg(file)), qPrintable(log));
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".damaged")));

        // Repaired once: the next run says nothing of it.
        const Run next = offscreen(home);
        QVERIFY2(next.exitCode == 7, qPrintable(next.shown()));
        QCOMPARE(kavlo2Logs(home).count(QStringLiteral("was damaged")), 1);
    }

    void damagedDatabase_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : { "random", "half", "nuls", "first100", "shape" })
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    // The database is made anew. Where the remembered choice went with it, the offer comes once more, and the
    // choice remembered then applies again. The installed copy is never downloaded again.
    void damagedDatabase()
    {
        QFETCH(QString, how);
        const QString home = installedHome();
        QVERIFY(!home.isEmpty());
        const QString file = kavlo2ConfigDir(home) + QStringLiteral("/database.sqlite");
        QVERIFY(damage(file, how, QStringLiteral("product_settings2"),
                QStringLiteral("INSERT INTO http_cache (url, content) SELECT 'https://x/' || i, randomblob(2000) "
                               "FROM n;")));

        const Run offered = m_display->run(
                kavlo2Program(), { m_url.toString() }, baseEnvironment(home), { answerAndRemember }, RunTimeoutMs);
        QVERIFY2(offered.exitCode == 7, qPrintable(offered.shown() + kavlo2Logs(home)));
        const QString log = kavlo2Logs(home);
        QVERIFY2(log.contains(QStringLiteral("Database \"%1\" was damaged").arg(file)), qPrintable(log));
        const qsizetype lostAt = log.indexOf(QLatin1String("tables lost: "));
        QVERIFY2(lostAt >= 0, qPrintable(log));
        // The log line ends with the place it comes from, in parentheses.
        const QString lost = log.mid(lostAt).section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(" ("), 0, 0);
        // Of another shape, only that table goes; cut in half, the table of descriptors (the pages cut away)
        // goes, while the remembered choices may stay; otherwise nothing reads.
        if (how == QLatin1String("shape"))
            QCOMPARE(lost, QStringLiteral("tables lost: product_settings2"));
        else
            QVERIFY2(lost.contains(QLatin1String("http_cache")), qPrintable(lost));
        if (how != QLatin1String("half"))
            QVERIFY2(lost.contains(QLatin1String("product_settings2")), qPrintable(lost));
        QCOMPARE(offered.answered.size(), lost.contains(QLatin1String("product_settings2")) ? 1 : 0);

        const Run remembered = offscreen(home);
        QVERIFY2(remembered.exitCode == 7, qPrintable(remembered.shown() + kavlo2Logs(home)));
        QVERIFY(m_server->requests(QStringLiteral("/%1-1.2.3.zip").arg(ProductId)).isEmpty());
        QCOMPARE(kavlo2Logs(home).count(QStringLiteral("was damaged")), 1);
    }

    // The stored copy of the descriptor was tampered with: the server confirms it with a 304, the copy fails
    // the checks, so it is dropped and the descriptor fetched once more without conditions; the launch works,
    // and what was tampered with never runs.
    void tamperedCacheRow()
    {
        const QString home = installedHome();
        QVERIFY(!home.isEmpty());
        const QString file = kavlo2ConfigDir(home) + QStringLiteral("/database.sqlite");
        QVERIFY(sqlite(file,
                QStringLiteral("UPDATE http_cache SET content = CAST(replace(CAST(content AS TEXT), '1.2.3', '6.6.6') "
                               "AS BLOB);")));

        const Run run = offscreen(home);
        QVERIFY2(run.exitCode == 7, qPrintable(run.shown() + kavlo2Logs(home)));
        const QList<TestHttpServer::Request> requests = m_server->requests(QStringLiteral("/app.xml"));
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests.first().hasHeader("If-None-Match"));
        QVERIFY(!requests.last().hasHeader("If-None-Match"));
        QVERIFY(!requests.last().hasHeader("If-Modified-Since"));
        QVERIFY(m_server->requests(QStringLiteral("/%1-1.2.3.zip").arg(ProductId)).isEmpty());
        QVERIFY2(kavlo2Logs(home).contains(QLatin1String("refused after a 304; fetching it again")),
                qPrintable(kavlo2Logs(home)));

        // The row holds the good descriptor again: the next run is answered with a 304 and needs nothing more.
        m_server->clearRequests();
        const Run next = offscreen(home);
        QVERIFY2(next.exitCode == 7, qPrintable(next.shown()));
        QCOMPARE(m_server->requests(QStringLiteral("/app.xml")).size(), 1);
    }

    // A home folder of about 1000 bytes (SQLite alone takes no more than 512): the product installs and starts,
    // its choice is remembered, and the lock and per-user databases lie where they belong.
    void longHome()
    {
        m_homes.append(std::make_shared<QTemporaryDir>());
        QString home = m_homes.last()->path();
        while (home.size() < 1000)
            home += QLatin1Char('/') + QString(qMin<qsizetype>(200, 1000 - home.size()), QLatin1Char('h'));
        QVERIFY(QDir().mkpath(kavlo2ConfigDir(home) + QStringLiteral("/log")));
        QVERIFY(QFile::encodeName(home).size() >= 1000);

        const Run install = m_display->run(
                kavlo2Program(), { m_url.toString() }, baseEnvironment(home), { answerAndRemember }, RunTimeoutMs);
        QVERIFY2(install.exitCode == 7, qPrintable(install.shown() + kavlo2Logs(home)));
        const Run remembered = offscreen(home);
        QVERIFY2(remembered.exitCode == 7, qPrintable(remembered.shown() + kavlo2Logs(home)));
        QVERIFY(QFileInfo(kavlo2ConfigDir(home) + QStringLiteral("/lock.sqlite")).size() > 0);
        QVERIFY(QFileInfo(kavlo2ConfigDir(home) + QStringLiteral("/database.sqlite")).size() > 0);
        QVERIFY(QFileInfo::exists(kavlo2ConfigDir(home) + QStringLiteral("/products/%1/1.2.3").arg(ProductId)));
        QVERIFY2(!kavlo2Logs(home).contains(QLatin1String("Database open error")), qPrintable(kavlo2Logs(home)));
    }
};

KAVLO_TEST_MAIN(TestDamagedStateEndToEnd)
#include "tst_damagedstateendtoend.moc"
