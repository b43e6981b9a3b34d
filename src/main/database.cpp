/*
 * Gives each thread its own SQLite connection to the database file in the configuration folder,
 * opened lazily by instance() and kept in thread-local storage until the thread ends, when it is
 * released and unregistered. openDatabase() registers a connection under a fresh unique name and
 * creates the three tables when they are missing. The member methods store per-context launch
 * confirmations and key/value settings through run(), which logs any failure as a warning and
 * returns only a bool; none of them hands the error back to its caller.
 */
#include "database.h"

#include "locations.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

// Owns one thread's Database; copying is deleted because the destructor removes the named
// connection, which a copy would remove twice.
class Database::ThreadSlot
{
public:
    ThreadSlot() = default;
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;
    ~ThreadSlot();

    Database db;
};

// Thread-local: each thread sees only its own slot, which QThreadStorage deletes when that thread
// exits.
QThreadStorage<Database::ThreadSlot *> Database::m_instance;

namespace {
const QString databaseFileName = QStringLiteral("database.sqlite");

// Every statement uses IF NOT EXISTS, so running the schema on each open leaves existing tables
// and their data untouched.
const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS product_settings2 (context TEXT, product_id TEXT NOT NULL, confirmation INTEGER, "
    "PRIMARY KEY(context))",
    "CREATE TABLE IF NOT EXISTS http_cache (url TEXT, last_modified TEXT, etag INTEGER, product_id TEXT, "
    "product_version TEXT, content BLOB, PRIMARY KEY(url))",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT NOT NULL UNIQUE, value TEXT, PRIMARY KEY(key))",
};

using Bindings = QList<QPair<QString, QVariant>>;

// Prepares and runs one statement with bound values; a failure is logged as one warning with its trace.
bool run(QSqlQuery &query, const QString &sql, const Bindings &bindings, const Loc &loc, const QString &failureText)
{
    bool ok = query.prepare(sql);
    if (ok) {
        for (const auto &binding : bindings)
            query.bindValue(binding.first, binding.second);
        ok = query.exec();
    }
    if (!ok)
        qWarning() << failureFromSqlQuery<void>(loc, query, failureText).trace();
    return ok;
}
} // namespace

QSqlDatabase openDatabase()
{
    // addDatabase with an existing name replaces that connection, so a new UUID per call keeps
    // each thread's connection separate.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString());
    db.setDatabaseName(QDir(Locations::dirConfig()).absoluteFilePath(databaseFileName));
    // An open failure is only logged: the connection is still returned, and later queries on it
    // fail and are logged by run().
    if (!db.open())
        qCritical() << "Database open error" << db.lastError().text();

    // The 1-based index of the statement in the schema, used in the log text: a failing http_cache
    // table logs "Database create2 error".
    int number = 1;
    for (const char *statement : schema) {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(statement)))
            qWarning() << qPrintable(QStringLiteral("Database create%1 error").arg(number)) << query.lastError().text();
        ++number;
    }
    return db;
}

Database::ThreadSlot::~ThreadSlot()
{
    // The thread is ending: nothing can reach its connection any more, so drop it from the registry too.
    const QString name = db.connection().connectionName();
    // The Database and its connection copy are released before removeDatabase, which complains
    // when a connection is still in use.
    db = Database();
    // An empty name means this slot never held an opened connection.
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

bool Database::exists()
{
    const QFileInfo file(QDir(Locations::dirConfig(false)).absoluteFilePath(databaseFileName));
    // A dangling symlink also counts, because exists() follows the link and reports false for it.
    return file.exists() || file.isSymLink();
}

Database *Database::instance()
{
    // The slot is created once per thread; the connection is opened whenever the held Database is
    // not valid, which includes first use.
    if (!m_instance.hasLocalData())
        m_instance.setLocalData(new ThreadSlot);
    ThreadSlot *slot = m_instance.localData();
    if (!slot->db.isValid())
        slot->db = Database(openDatabase());
    return &slot->db;
}

// Joins with single spaces and trims the outer whitespace: ["a", "b "] gives "a b"; an empty list
// gives the empty key.
QString Database::contextKey(const QStringList &contexts)
{
    return contexts.join(QLatin1Char(' ')).trimmed();
}

void Database::saveConfirmation(
        const QStringList &contexts, const QString &productId, LaunchController::AutoConfirmation confirmation)
{
    QSqlQuery query(m_db);
    // Ask is never stored: saving it deletes the row, so loadConfirmation falls back to Ask;
    // REPLACE overwrites any row with the same context key.
    if (confirmation != LaunchController::AutoConfirmation::Ask) {
        run(query,
                QStringLiteral("REPLACE INTO product_settings2 (context, product_id, confirmation) "
                               "VALUES (:context, :product_id, :confirmation)"),
                { { QStringLiteral(":context"), contextKey(contexts) }, { QStringLiteral(":product_id"), productId },
                        { QStringLiteral(":confirmation"), static_cast<int>(confirmation) } },
                LOC, QStringLiteral("Could not save confirmation"));
    } else {
        run(query, QStringLiteral("DELETE FROM product_settings2 WHERE context = :context"),
                { { QStringLiteral(":context"), contextKey(contexts) } }, LOC,
                QStringLiteral("Could not save confirmation"));
    }
}

// A failed query, a missing row or an unknown stored value all give an empty product id with Ask.
QPair<QString, LaunchController::AutoConfirmation> Database::loadConfirmation(const QStringList &contexts)
{
    QSqlQuery query(m_db);
    if (run(query,
                QStringLiteral(
                        "SELECT product_id, confirmation, context FROM product_settings2 WHERE context == :context"),
                { { QStringLiteral(":context"), contextKey(contexts) } }, LOC,
                QStringLiteral("Could not load confirmation"))
            && query.next()) {
        // The file is shared with other processes: a value that is no known choice must not decide a launch.
        const auto confirmation = static_cast<LaunchController::AutoConfirmation>(query.value(1).toInt());
        if (confirmation == LaunchController::AutoConfirmation::Run
                || confirmation == LaunchController::AutoConfirmation::RunOffline) {
            return { query.value(0).toString(), confirmation };
        }
    }
    return { QString(), LaunchController::AutoConfirmation::Ask };
}

void Database::clearAllConfirmations()
{
    QSqlQuery query(m_db);
    run(query, QStringLiteral("DELETE FROM product_settings2"), {}, LOC,
            QStringLiteral("Could not truncate confirmations"));
}

void Database::putSettingsValue(const QString &key, const QString &value)
{
    QSqlQuery query(m_db);
    run(query, QStringLiteral("REPLACE INTO settings (key, value) VALUES (:key, :value)"),
            { { QStringLiteral(":key"), key }, { QStringLiteral(":value"), value } }, LOC,
            QStringLiteral("Could not save settings"));
}

QString Database::getSettingsValue(const QString &key)
{
    QSqlQuery query(m_db);
    if (run(query, QStringLiteral("SELECT value FROM settings WHERE key == :key"), { { QStringLiteral(":key"), key } },
                LOC, QStringLiteral("Could not load settings"))
            && query.next()) {
        return query.value(0).toString();
    }
    // A missing key and a failed query both give an empty string, so callers cannot tell them
    // apart.
    return QString();
}
