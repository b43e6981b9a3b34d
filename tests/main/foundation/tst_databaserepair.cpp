// A database.sqlite that SQLite finds damaged, or whose tables are not of this program's shape, is moved aside
// (one copy kept) and made anew, keeping the tables that still read; the log says what was lost. Each case
// opens its connection on a thread of its own, as a new process would.
#include "foundation/database.h"
#include "foundation/locations.h"
#include "messagecapture.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <memory>

using namespace kavlo::test;
using Confirmation = LaunchController::AutoConfirmation;

namespace {
// The database path inside the config folder. It is the file each case damages and the path the
// repair warnings are expected to name.
QString databaseFile()
{
    return QDir(Locations::dirConfig()).absoluteFilePath(QStringLiteral("database.sqlite"));
}

// Runs the sqlite3 command-line tool in batch mode with the whole script as one argument. On
// success it returns trimmed standard output, so a script that prints nothing gives an empty
// string. A start failure, a timeout after 60 s or a nonzero exit returns a "sqlite3 failed:" text
// with standard error. A QCOMPARE against the expected output then shows the tool's own error.
QString sqlite3(const QString &file, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file, sql });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs function on a new QThread and waits up to 60 s. The unique_ptr deletes the thread object on
// return. A QVERIFY failure here returns only from this helper.
template <typename F> void runInThread(F function)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(function)));
    thread->start();
    QVERIFY(thread->wait(60000));
}

// Removes every entry of the folder that holds file, files and subfolders, not just file itself.
// This also clears the .damaged copy and the folder made by the "folder" row.
void removeAll(const QString &file)
{
    for (const QString &name : QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString path = QFileInfo(file).path() + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

// The http_cache and settings tables in the expected shape. Each case adds product_settings2 or
// writes a variant of a table to make a mismatch.
const QString schema = QStringLiteral(
        "CREATE TABLE http_cache (url TEXT, last_modified TEXT, etag INTEGER, product_id TEXT, product_version TEXT, "
        "content BLOB, PRIMARY KEY(url));"
        "CREATE TABLE settings (key TEXT NOT NULL UNIQUE, value TEXT, PRIMARY KEY(key));");
} // namespace

class TestDatabaseRepair : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Before each row the config folder is made (mkpath also succeeds when it exists) and emptied,
    // so no database or copy carries over.
    void init()
    {
        QVERIFY(QDir().mkpath(Locations::dirConfig()));
        removeAll(databaseFile());
    }

    void damagedFileIsMadeAnew_data()
    {
        QTest::addColumn<QString>("damage");
        // The tables that come through, as the log names them.
        QTest::addColumn<QString>("kept");
        // "none" expects the log to say that no table was kept. A null string, as in "half", skips
        // the check of the kept list.
        QTest::newRow("garbage") << QStringLiteral("garbage") << QStringLiteral("none");
        QTest::newRow("nuls") << QStringLiteral("nuls") << QStringLiteral("none");
        QTest::newRow("first 100 bytes") << QStringLiteral("first100") << QStringLiteral("none");
        QTest::newRow("half") << QStringLiteral("half") << QString();
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("none");
        // product_settings2 here has the wrong columns, so the two sound tables are expected to
        // come through with their rows.
        QTest::newRow("product_settings2 of another shape")
                << QStringLiteral("shape") << QStringLiteral("http_cache, settings");
        // A table the damaged file lacked is made empty and lacks nothing.
        QTest::newRow("settings without its key")
                << QStringLiteral("shape-key") << QStringLiteral("product_settings2, http_cache");
    }

    // Each row first damages the file in its own way, then opens it through Database in a fresh
    // thread and expects the warnings, a remade file, a .damaged copy and any kept rows.
    void damagedFileIsMadeAnew()
    {
        QFETCH(QString, damage);
        QFETCH(QString, kept);
        const QString file = databaseFile();
        // Many pages: the http_cache holds descriptors.
        const QString filled = schema
                + QStringLiteral("CREATE TABLE product_settings2 (context TEXT, product_id TEXT NOT NULL, "
                                 "confirmation INTEGER, PRIMARY KEY(context));"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                                 "INSERT INTO http_cache (url, product_id, product_version, content) SELECT "
                                 "'https://x/' || i, 'p', '1.0', randomblob(3000) FROM n;"
                                 "INSERT INTO settings VALUES ('language', 'de');");
        // 6000 bytes of a repeatable pattern instead of a database, the same on every run.
        if (damage == QLatin1String("garbage")) {
            QByteArray bytes(6000, Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) % 251);
            writeFile(file, bytes);
        } else if (damage == QLatin1String("nuls")) {
            writeFile(file, QByteArray(8192, '\0'));
        } else if (damage == QLatin1String("first100") || damage == QLatin1String("half")) {
            // Builds the full database with sqlite3, then cuts it to half its size or to 100
            // bytes. 100 bytes is the size of the SQLite file header, so first100 keeps the header
            // but no page.
            QCOMPARE(sqlite3(file, filled), QString());
            const QByteArray whole = readFile(file);
            writeFile(file, whole.left(damage == QLatin1String("half") ? whole.size() / 2 : 100));
        } else if (damage == QLatin1String("folder")) {
            // A folder with a child at the database path, so the path cannot be opened as a file.
            // It is expected to be replaced by a file, while the copy is then a folder, so only
            // exists() is checked for it.
            QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        } else if (damage == QLatin1String("shape")) {
            QCOMPARE(sqlite3(file,
                             schema
                                     + QStringLiteral("CREATE TABLE product_settings2 (context TEXT, choice INTEGER);"
                                                      "INSERT INTO settings VALUES ('language', 'de');"
                                                      "INSERT INTO http_cache (url, content) VALUES ('u', x'01');")),
                    QString());
        } else {
            // settings lacks its key, and product_settings2 is absent altogether.
            QCOMPARE(sqlite3(file,
                             QStringLiteral("CREATE TABLE settings (key TEXT, value TEXT);"
                                            "CREATE TABLE http_cache (url TEXT, last_modified TEXT, etag INTEGER, "
                                            "product_id TEXT, product_version TEXT, content BLOB, PRIMARY KEY(url));"
                                            "INSERT INTO settings VALUES ('language', 'de');"
                                            "INSERT INTO http_cache (url, content) VALUES ('u', x'01');")),
                    QString());
        }

        // Captures warnings from here on, so that the repair messages raised inside the thread are
        // collected.
        MessageCapture capture(MessageCapture::Kind::Warnings);
        // The first connection in a new thread writes and reads back a confirmation and a setting.
        // The remade file must have working product_settings2 and settings tables.
        runInThread([] {
            Database *db = Database::instance();
            db->saveConfirmation({ QStringLiteral("ctx") }, QStringLiteral("sk.orvena.app"), Confirmation::Run);
            const auto loaded = db->loadConfirmation({ QStringLiteral("ctx") });
            QCOMPARE(loaded.first, QStringLiteral("sk.orvena.app"));
            QCOMPARE(loaded.second, Confirmation::Run);
            db->putSettingsValue(QStringLiteral("updater.time"), QStringLiteral("10:00"));
            QCOMPARE(db->getSettingsValue(QStringLiteral("updater.time")), QStringLiteral("10:00"));
        });
        const QString log = capture.all();
        QVERIFY2(log.contains(QStringLiteral("Database \"%1\" was damaged (").arg(file)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("kept as \"%1.damaged\" and made anew").arg(file)), qPrintable(log));
        if (!kept.isNull())
            QVERIFY2(log.contains(QStringLiteral("tables kept: %1;").arg(kept)), qPrintable(log));
        QVERIFY(QFileInfo(file).isFile());
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".damaged")));
        // Splitting "none" gives ["none"] and splitting a null string gives [""]. Neither names a
        // table, so such rows check no content.
        const QStringList keptTables = kept.split(QStringLiteral(", "));
        if (keptTables.contains(QLatin1String("settings")))
            QCOMPARE(sqlite3(file, QStringLiteral("SELECT value FROM settings WHERE key = 'language';")),
                    QStringLiteral("de"));
        // In the shape rows only the row "u" was inserted, so the output must be exactly "u".
        if (keptTables.contains(QLatin1String("http_cache")))
            QCOMPARE(sqlite3(file, QStringLiteral("SELECT url FROM http_cache;")), QStringLiteral("u"));

        // Once made anew it serves the next connection without a word.
        capture.clear();
        // A second thread opens a new connection. It must read the value the first connection
        // wrote and must raise no damage warning.
        runInThread([] {
            QCOMPARE(Database::instance()->getSettingsValue(QStringLiteral("updater.time")), QStringLiteral("10:00"));
        });
        QVERIFY2(!capture.all().contains(QLatin1String("damaged")), qPrintable(capture.all()));
    }

    // A sound file with a table of another program beside ours is left alone.
    void soundFileIsLeftAlone()
    {
        const QString file = databaseFile();
        // The correct schema plus a table named other and one settings row.
        QCOMPARE(sqlite3(file,
                         schema
                                 + QStringLiteral("CREATE TABLE product_settings2 (context TEXT, product_id TEXT NOT "
                                                  "NULL, confirmation INTEGER, PRIMARY KEY(context));"
                                                  "CREATE TABLE other (x);"
                                                  "INSERT INTO settings VALUES ('language', 'de');")),
                QString());
        MessageCapture capture(MessageCapture::Kind::Warnings);
        runInThread([] {
            QCOMPARE(Database::instance()->getSettingsValue(QStringLiteral("language")), QStringLiteral("de"));
        });
        // No warning of any kind, and no copy made.
        QVERIFY2(capture.isEmpty(), qPrintable(capture.all()));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".damaged")));
    }
};

KAVLO_TEST_MAIN(TestDatabaseRepair)
#include "tst_databaserepair.moc"
