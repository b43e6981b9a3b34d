/*
 * Tests the Database singleton against the real database file in the configuration folder, and
 * reads that file back through the external sqlite3 tool, so what is stored is checked apart from
 * the code's own reading. The slots depend on their order: the first must run before any
 * connection exists, and confirmations checks the 'kept' row that reopeningKeepsRows writes.
 * Database::instance() is called from the main thread and from short-lived threads to show that
 * each thread gets its own connection, which goes when its thread ends. Failed writes are turned
 * into Result values through failureFromSqlQuery, whose developer message reads "SQL
 * Error:<context>: <driver error>\n<query>".
 */
#include "foundation/database.h"
#include "foundation/locations.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <memory>

using Confirmation = LaunchController::AutoConfirmation;

namespace {
// Path of the per-user database as the tests expect Database to place it; firstUseCreatesSchema
// checks that the file appears there.
QString databaseFile()
{
    return QDir(Locations::dirConfig()).absoluteFilePath(QStringLiteral("database.sqlite"));
}

// Runs SQL with the sqlite3 tool, independent of the code under test.
QString sqlite3(const QString &file, const QString &sql)
{
    // On failure this returns an error text instead of the output, so a QCOMPARE against it fails
    // and shows sqlite3's stderr rather than comparing an empty string.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { file, sql });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Runs the function on a fresh thread and waits up to 60 s, so Database::instance() is reached
// from a thread other than the main one and opens a connection of its own.
template <typename F> void runInThread(F function)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(function)));
    thread->start();
    QVERIFY(thread->wait(60000));
}
} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first, while no connection exists in the process.
    void firstUseCreatesSchema()
    {
        // The file must be absent here, so the checks below see what the first use creates and not
        // a file left from before.
        QVERIFY(!QFile::exists(databaseFile()));
        runInThread([] { QVERIFY(Database::instance()->isValid()); });
        QVERIFY(QFile::exists(databaseFile()));
        // An exact match: column order, types and primary keys all count, so any change to the
        // schema must change this string too.
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral(".schema")),
                QStringLiteral("CREATE TABLE product_settings2 (context TEXT, product_id TEXT NOT NULL, "
                               "confirmation INTEGER, PRIMARY KEY(context));\n"
                               "CREATE TABLE http_cache (url TEXT, last_modified TEXT, etag INTEGER, product_id TEXT, "
                               "product_version TEXT, content BLOB, PRIMARY KEY(url));\n"
                               "CREATE TABLE settings (key TEXT NOT NULL UNIQUE, value TEXT, PRIMARY KEY(key));\n"));
        // Sorted by name; exactly these three tables and no others.
        QCOMPARE(sqlite3(databaseFile(),
                         QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "ORDER BY name;")),
                QStringLiteral("http_cache\nproduct_settings2\nsettings\n"));
    }

    void reopeningKeepsRows()
    {
        // Written through the main thread's connection and read through a new thread's connection,
        // so the row must be in the file and not only visible within one connection.
        Database::instance()->putSettingsValue(QStringLiteral("kept"), QStringLiteral("yes"));
        runInThread([] {
            QCOMPARE(Database::instance()->getSettingsValue(QStringLiteral("kept")), QStringLiteral("yes"));
        });
    }

    void connectionPerThreadGoneWithThread()
    {
        const QString mainName = Database::instance()->connection().connectionName();
        QCOMPARE(Database::instance(), Database::instance());
        QCOMPARE(Database::instance()->connection().connectionName(), mainName);

        QString workerName;
        QSemaphore named;
        QSemaphore release;
        // named tells the main thread that the worker has its connection name; release keeps the
        // worker alive until the checks at 430 have run, while its connection still exists.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            Database::instance()->putSettingsValue(QStringLiteral("worker"), QStringLiteral("1"));
            workerName = Database::instance()->connection().connectionName();
            named.release();
            release.acquire();
        }));
        thread->start();
        QVERIFY(named.tryAcquire(1, 60000));
        QVERIFY(!workerName.isEmpty());
        QVERIFY(workerName != mainName);
        QVERIFY(QSqlDatabase::contains(workerName));
        release.release();
        QVERIFY(thread->wait(60000));

        // Once the thread has finished, its named connection is gone from QSqlDatabase, while the
        // main one stays and the worker's write is still readable.
        QVERIFY(!QSqlDatabase::contains(workerName));
        QVERIFY(!QSqlDatabase::connectionNames().contains(workerName));
        QVERIFY(QSqlDatabase::contains(mainName));
        QCOMPARE(Database::instance()->getSettingsValue(QStringLiteral("worker")), QStringLiteral("1"));
    }

    void contextKey_data()
    {
        QTest::addColumn<QStringList>("contexts");
        QTest::addColumn<QString>("key");
        // The contexts are joined with one space and the whole string is then trimmed: " a","b "
        // gives " a b " and then "a b", and "a  b"," c" gives "a  b  c", keeping the inner blanks.
        QTest::newRow("two") << QStringList{ "a", "b" } << QStringLiteral("a b");
        QTest::newRow("outer blanks trimmed") << QStringList{ " a", "b " } << QStringLiteral("a b");
        QTest::newRow("inner blanks stay") << QStringList{ "a  b", " c" } << QStringLiteral("a  b  c");
        QTest::newRow("one") << QStringList{ "orvena-kavlo2s://h/p.vexo" }
                             << QStringLiteral("orvena-kavlo2s://h/p.vexo");
    }

    void contextKey()
    {
        QFETCH(QStringList, contexts);
        QFETCH(QString, key);
        // Cleared first so that the table holds exactly the one row read back below.
        Database::instance()->clearAllConfirmations();
        Database::instance()->saveConfirmation(contexts, QStringLiteral("p"), Confirmation::Run);
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral("SELECT context FROM product_settings2;")), key + '\n');
    }

    void confirmations_data()
    {
        QTest::addColumn<QStringList>("contexts");
        QTest::newRow("single uri") << QStringList{ "https://h/a.vexo" };
        QTest::newRow("several uris") << QStringList{ "https://h/a.vexo", "https://h/b.vexo" };
        // Quotes and SQL text must be stored and matched as plain text; the final count of 'kept'
        // in settings shows that the table is still there.
        QTest::newRow("quotes") << QStringList{ "x' OR '1'='1", "\"; DROP TABLE settings; --" };
    }

    void confirmations()
    {
        QFETCH(QStringList, contexts);
        Database *db = Database::instance();
        db->clearAllConfirmations();
        // A row for another context, which saving and forgetting these contexts must leave alone
        // and which clearAllConfirmations must remove.
        db->saveConfirmation({ QStringLiteral("other") }, QStringLiteral("other.id"), Confirmation::Run);

        db->saveConfirmation(contexts, QStringLiteral("sk.a"), Confirmation::Run);
        QCOMPARE(db->loadConfirmation(contexts), qMakePair(QStringLiteral("sk.a"), Confirmation::Run));

        // Replaced: one row with the latest product and choice, stored as its integer.
        db->saveConfirmation(contexts, QStringLiteral("sk.b"), Confirmation::RunOffline);
        db->saveConfirmation(contexts, QStringLiteral("sk.c"), Confirmation::RunOffline);
        QCOMPARE(db->loadConfirmation(contexts), qMakePair(QStringLiteral("sk.c"), Confirmation::RunOffline));
        // The stored integers are 1 for Run and 2 for RunOffline, and one row per context key
        // remains after the two replacements.
        QCOMPARE(sqlite3(databaseFile(),
                         QStringLiteral("SELECT product_id, confirmation FROM product_settings2 ORDER BY product_id;")),
                QStringLiteral("other.id|1\nsk.c|2\n"));

        if (contexts.size() > 1) {
            // The key depends on the order of the contexts, so the same contexts reversed find
            // nothing.
            QStringList reversed(contexts.crbegin(), contexts.crend());
            QVERIFY(db->loadConfirmation(reversed).first.isNull());
        }

        // Saving Ask forgets the choice.
        db->saveConfirmation(contexts, QStringLiteral("sk.c"), Confirmation::Ask);
        const auto forgotten = db->loadConfirmation(contexts);
        QVERIFY(forgotten.first.isNull());
        QCOMPARE(forgotten.second, Confirmation::Ask);
        // Saving Ask deleted this context's row; only the "other" row is left.
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral("SELECT count(*) FROM product_settings2;")),
                QStringLiteral("1\n"));
        // Forgetting what is not there is no error.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // Any warning fails the test from here on, so deleting a missing row must stay silent.
        db->saveConfirmation(contexts, QStringLiteral("sk.c"), Confirmation::Ask);

        db->clearAllConfirmations();
        QVERIFY(db->loadConfirmation({ QStringLiteral("other") }).first.isNull());
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral("SELECT count(*) FROM product_settings2;")),
                QStringLiteral("0\n"));
        // A second clear on an empty table must also work, and clearing confirmations leaves the
        // settings table untouched.
        db->clearAllConfirmations();
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral("SELECT count(*) FROM settings WHERE key = 'kept';")),
                QStringLiteral("1\n"));
    }

    void unknownStoredChoiceAsks_data()
    {
        QTest::addColumn<QString>("stored");
        // Stored values outside the known choices, including a quoted text value, must all load as
        // Ask with a null product id.
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("out of range") << QStringLiteral("7");
        QTest::newRow("negative") << QStringLiteral("-1");
        QTest::newRow("text") << QStringLiteral("'run'");
    }

    void unknownStoredChoiceAsks()
    {
        QFETCH(QString, stored);
        // Written straight into the file, past Database; the sqlite3 result is not checked.
        sqlite3(databaseFile(),
                QStringLiteral("REPLACE INTO product_settings2 VALUES ('odd', 'sk.odd', %1);").arg(stored));
        const auto loaded = Database::instance()->loadConfirmation({ QStringLiteral("odd") });
        QVERIFY(loaded.first.isNull());
        QCOMPARE(loaded.second, Confirmation::Ask);
    }

    void failureWithoutDriverError()
    {
        // A query that was never run has no driver error and no query text, so both parts of the
        // developer message are empty and there is no user message.
        QSqlQuery query(Database::instance()->connection());
        const Result<> failed = failureFromSqlQuery(LOC, query, QStringLiteral("Could not load settings"));
        QVERIFY(failed.isError());
        QCOMPARE(failed.devMessage(), QStringLiteral("SQL Error:Could not load settings: \n"));
        QVERIFY(failed.findUserMessage().isEmpty());
    }

    void nullProductIdIsLogged()
    {
        Database *db = Database::instance();
        // saveConfirmation logs two warnings: a number in quotes, and the developer message with
        // the failed REPLACE. The warnings print escaped strings, so the newline is matched as a
        // literal backslash and n.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\"\\d+\"$")));
        QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\"SQL Error:Could not save confirmation: .*NOT NULL.*"
                                                  "\\\\nREPLACE INTO product_settings2 .*\\\\n   at ")));
        // A null product id breaks the NOT NULL column; the save fails and nothing is stored for
        // "n".
        db->saveConfirmation({ QStringLiteral("n") }, QString(), Confirmation::Run);
        QVERIFY(db->loadConfirmation({ QStringLiteral("n") }).first.isNull());
    }

    void settings()
    {
        Database *db = Database::instance();
        // A key that was never written reads back as a null string.
        QVERIFY(db->getSettingsValue(QStringLiteral("dirty")).isNull());
        QVERIFY(db->getSettingsValue(QStringLiteral("language")).isNull());

        db->putSettingsValue(QStringLiteral("dirty"), QStringLiteral("true"));
        // REPLACE keeps one row per key, so the second value replaces the first.
        db->putSettingsValue(QStringLiteral("dirty"), QStringLiteral("false"));
        QCOMPARE(db->getSettingsValue(QStringLiteral("dirty")), QStringLiteral("false"));
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral("SELECT value FROM settings WHERE key = 'dirty';")),
                QStringLiteral("false\n"));

        // An empty language means "follow the system" and reads back empty, not missing.
        db->putSettingsValue(QStringLiteral("language"), QStringLiteral("de_DE"));
        QCOMPARE(db->getSettingsValue(QStringLiteral("language")), QStringLiteral("de_DE"));
        // An empty value is stored as empty and not null, so it reads back empty and its row
        // stays.
        db->putSettingsValue(QStringLiteral("language"), QString(""));
        const QString language = db->getSettingsValue(QStringLiteral("language"));
        QVERIFY(language.isEmpty());
        QCOMPARE(sqlite3(databaseFile(), QStringLiteral("SELECT count(*) FROM settings WHERE key = 'language';")),
                QStringLiteral("1\n"));

        const QString odd = QStringLiteral("a'b\"c; DROP TABLE settings; --");
        db->putSettingsValue(odd, odd);
        QCOMPARE(db->getSettingsValue(odd), odd);
    }

    void fullDisk()
    {
        QSqlDatabase connection = Database::instance()->connection();
        QSqlQuery pragma(connection);
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA page_count")) && pragma.next());
        const int pages = pragma.value(0).toInt();
        // Capping the page count at its current value makes any write that needs a new page fail
        // with the full-disk error; 200000 characters need new pages.
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
        const QString big(200000, QLatin1Char('x'));

        // Each failure logs the native error code 13, which is SQLITE_FULL in SQLite, and the save
        // also logs its developer message.
        QTest::ignoreMessage(QtWarningMsg, "\"13\"");
        QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\"SQL Error:Could not save settings: .*full.*"
                                                  "\\\\nREPLACE INTO settings \\(key, value\\)")));
        Database::instance()->putSettingsValue(QStringLiteral("big"), big);
        QVERIFY(Database::instance()->getSettingsValue(QStringLiteral("big")).isNull());

        QSqlQuery query(connection);
        QVERIFY(query.prepare(QStringLiteral("REPLACE INTO settings (key, value) VALUES (:key, :value)")));
        query.bindValue(QStringLiteral(":key"), QStringLiteral("big"));
        query.bindValue(QStringLiteral(":value"), big);
        QVERIFY(!query.exec());
        // Calling failureFromSqlQuery directly logs the code once more.
        QTest::ignoreMessage(QtWarningMsg, "\"13\"");
        const Result<bool> failed = failureFromSqlQuery<bool>(LOC, query, QStringLiteral("Could not save settings"));
        // The cap is lifted before the checks, so a failed check cannot leave the limit in place
        // for later tests.
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")));

        QVERIFY(failed.isError());
        // A full disk is the one case here that gets a user-facing message; the developer message
        // still carries the context and the query text.
        QCOMPARE(failed.findUserMessage().toString(), QStringLiteral("Nedostatok voľného miesta na disku."));
        QVERIFY(failed.devMessage().startsWith(QStringLiteral("SQL Error:Could not save settings: ")));
        QVERIFY(failed.devMessage().endsWith(
                QStringLiteral("\nREPLACE INTO settings (key, value) VALUES (:key, :value)")));

        // With room again the same write succeeds.
        Database::instance()->putSettingsValue(QStringLiteral("big"), big);
        QCOMPARE(Database::instance()->getSettingsValue(QStringLiteral("big")).size(), big.size());
    }

    void openFailureEndsProcess()
    {
        // A file where the configuration folder belongs: the database can be neither opened nor made anew. (A
        // folder where the database file belongs is moved aside, see tst_databaserepair.)
        QTemporaryDir home;
        // A file stands where the configuration folder belongs, so the database can be neither
        // opened nor created. The open runs in a helper process because it ends the process it
        // runs in.
        QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/.orvena")));
        kavlo::test::writeFile(home.path() + QStringLiteral("/.orvena/kavlo2"), QByteArray("not a folder"));
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // Leak detection is turned off, so that LeakSanitizer, finding memory still held at this
        // abrupt exit, cannot change the exit code checked below.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        helper.setProcessEnvironment(env);
        helper.start(kavlo::test::helperPath(QStringLiteral("helper_database")), { QStringLiteral("open") });
        QVERIFY(helper.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        // The process ends through a normal exit with code 255. The critical log line goes to
        // stderr, a message box goes to stdout, and "returned" never appears, so the open call
        // never returned.
        QCOMPARE(helper.exitCode(), 255);
        QVERIFY2(QRegularExpression(QStringLiteral("\\[C\\d+\\] Database open error \"[^\\n]+\" \\("))
                         .match(err)
                         .hasMatch(),
                qPrintable(err));
        QVERIFY2(out.contains(QStringLiteral("box info=Database open error")), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("returned")));
    }
};

KAVLO_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
