/*
 * Opens, checks and repairs the per-user SQLite state file, and serves its confirmation and
 * settings tables. openDatabase() registers a connection under a fresh name, creates any missing
 * tables and checks each table's shape. A file that cannot serve goes to repair(), which moves it
 * aside, makes a new one and copies back the tables that still read. Database::instance() keeps
 * one such connection per thread in thread storage, and the slot removes the registered connection
 * when its thread ends. Every statement goes through run(), which logs a failure and returns false
 * rather than passing it on.
 */
#include "foundation/database.h"

#include "foundation/locations.h"
#include "foundation/sqlitepath.h"
#include "foundation/statefilerepair.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

class Database::ThreadSlot
{
public:
    ThreadSlot() = default;
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;
    ~ThreadSlot();

    Database db;
};

// QThreadStorage deletes each thread's slot when that thread exits, which runs the slot's
// destructor.
QThreadStorage<Database::ThreadSlot *> Database::m_instance;

namespace {
const QString databaseFileName = QStringLiteral("database.sqlite");

// Each statement uses IF NOT EXISTS, so createSchema can run on every open of an existing file
// without error.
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
    // A failed prepare skips binding and exec; ok stays false, and the failure is logged from the
    // query's last error.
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

namespace {

// What each table must have for the statements of this program: its columns and its primary key.
struct TableShape
{
    QString name;
    QStringList columns;
    QString key;
};

const QList<TableShape> &tableShapes()
{
    // These columns are the ones salvage copies and damageOf checks, so they follow the schema
    // statements above.
    static const QList<TableShape> shapes{
        { QStringLiteral("product_settings2"),
                { QStringLiteral("context"), QStringLiteral("product_id"), QStringLiteral("confirmation") },
                QStringLiteral("context") },
        { QStringLiteral("http_cache"),
                { QStringLiteral("url"), QStringLiteral("last_modified"), QStringLiteral("etag"),
                        QStringLiteral("product_id"), QStringLiteral("product_version"), QStringLiteral("content") },
                QStringLiteral("url") },
        { QStringLiteral("settings"), { QStringLiteral("key"), QStringLiteral("value") }, QStringLiteral("key") },
    };
    return shapes;
}

void createSchema(QSqlDatabase &db)
{
    // Counted from 1, so the warning names the failing statement: a failure on http_cache logs
    // "Database create2 error". A failure does not stop the loop.
    int number = 1;
    for (const char *statement : schema) {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(statement)))
            qWarning() << qPrintable(QStringLiteral("Database create%1 error").arg(number)) << query.lastError().text();
        ++number;
    }
}

// Why the open database cannot serve, table by table ("table: reason"); empty when it serves.
QStringList damageOf(const QSqlDatabase &db)
{
    QStringList damage;
    for (const TableShape &shape : tableShapes()) {
        // An empty reason means the table has the listed columns and key.
        const QString reason = StateFileRepair::tableDamage(db, shape.name, shape.columns, shape.key);
        if (!reason.isEmpty())
            damage.append(shape.name + QStringLiteral(": ") + reason);
    }
    return damage;
}

// Opens the file and makes sure the schema exists; the reasons it cannot serve in `damage`. False when it
// could not be opened for another reason than damage.
bool openAndCheck(QSqlDatabase &db, const QString &path, QStringList &damage)
{
    damage.clear();
    // A non-empty answer from notAFile counts as damage and returns true without opening, so the
    // caller goes on to repair.
    if (const QString notFile = StateFileRepair::notAFile(path); !notFile.isEmpty()) {
        damage.append(notFile);
        return true;
    }
    if (!db.open())
        return false;
    // Tables are created before the check, so a new file or one lacking a table passes. Only an
    // existing table of the wrong shape is damage.
    createSchema(db);
    damage = damageOf(db);
    // Left closed when damaged. repair reopens it itself, and openDatabase opens only a connection
    // that is not open.
    if (!damage.isEmpty())
        db.close();
    return true;
}

// Copies into the new, open file the tables of the damaged copy that still read, each whole or not at all.
// Returns the names of the tables kept.
QStringList salvage(QSqlDatabase &db, const QString &copy)
{
    QStringList kept;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("ATTACH DATABASE :file AS damaged"));
    query.bindValue(QStringLiteral(":file"), SqlitePath::forFile(copy).databaseName);
    // The attach runs only when the copy passes notAFile; otherwise no table is kept and nothing
    // was attached.
    if (!StateFileRepair::notAFile(copy).isEmpty() || !query.exec())
        return kept;
    for (const TableShape &shape : tableShapes()) {
        // Each table is checked in the attached schema "damaged" and skipped whole unless it has
        // the expected columns and key.
        if (!StateFileRepair::tableDamage(
                    db, shape.name, shape.columns, shape.key, QString(), QStringLiteral("damaged"))
                        .isEmpty())
            continue;
        const QString columns = shape.columns.join(QStringLiteral(", "));
        // %2 appears twice. For settings this reads "INSERT OR REPLACE INTO main.settings (key,
        // value) SELECT key, value FROM damaged.settings", one statement per table.
        if (query.exec(QStringLiteral("INSERT OR REPLACE INTO main.%1 (%2) SELECT %2 FROM damaged.%1")
                               .arg(shape.name, columns)))
            kept.append(shape.name);
    }
    // Releases the last statement so that SQLite accepts the DETACH, which it refuses while a
    // statement on the attached file is active.
    query.finish();
    query.exec(QStringLiteral("DETACH DATABASE damaged"));
    return kept;
}

// The damaged file moved aside, one copy kept, and a new one made holding what still reads of the old.
void repair(QSqlDatabase &db, const QString &path, QStringList damage)
{
    StateFileRepair repairing(path);
    // When the repair cannot be held, the damaged file is left as it is; openDatabase then opens
    // the connection on it anyway.
    if (!repairing.isHeld()) {
        qWarning().noquote() << QStringLiteral("Could not repair the damaged database \"%1\"").arg(path);
        return;
    }
    // Another process may have made it anew meanwhile.
    if (!openAndCheck(db, path, damage) || damage.isEmpty())
        return;
    // The damage logged below is the one found by this second check, since openAndCheck refilled
    // the by-value copy.
    const Result<> moved = repairing.moveAside();
    if (moved.isError()) {
        qWarning().noquote() << failure(
                LOC, QStringLiteral("Could not repair the damaged database \"%1\"").arg(path), moved)
                                        .trace();
        return;
    }
    // With the damaged file moved aside, this open and createSchema give a file with empty tables
    // for salvage to fill.
    if (!db.open())
        return;
    createSchema(db);
    const QString copy = StateFileRepair::damagedCopyPath(path);
    const QStringList kept = salvage(db, copy);
    QStringList lost;
    // Lost is every table not kept: if only settings was kept, it lists product_settings2 and
    // http_cache.
    for (const TableShape &shape : tableShapes()) {
        if (!kept.contains(shape.name))
            lost.append(shape.name);
    }
    qWarning().noquote() << QStringLiteral("Database \"%1\" was damaged (%2): kept as \"%3\" and made anew; tables "
                                           "kept: %4; tables lost: %5")
                                    .arg(path, damage.join(QStringLiteral("; ")), copy,
                                            kept.isEmpty() ? QStringLiteral("none") : kept.join(QStringLiteral(", ")),
                                            lost.isEmpty() ? QStringLiteral("none") : lost.join(QStringLiteral(", ")));
}

} // namespace

QSqlDatabase openDatabase()
{
    const QString path = QDir(Locations::dirConfig()).absoluteFilePath(databaseFileName);
    // A fresh UUID as the connection name gives each call its own registry entry, so two threads
    // never share a connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString());
    const SqlitePath::Name name = SqlitePath::forFile(path);
    db.setDatabaseName(name.databaseName);
    db.setConnectOptions(name.connectOptions);
    QStringList damage;
    // Everything it holds can be rebuilt: a file that cannot serve is made anew, keeping the tables that read.
    if (openAndCheck(db, path, damage) && !damage.isEmpty())
        repair(db, path, damage);
    // Also reached when openAndCheck failed outright or the repair gave up. A last failure is
    // logged as critical, and the closed connection is still returned.
    if (!db.isOpen() && !db.open())
        qCritical() << "Database open error" << db.lastError().text();
    return db;
}

Database::ThreadSlot::~ThreadSlot()
{
    // The thread is ending: nothing can reach its connection any more, so drop it from the registry too.
    const QString name = db.connection().connectionName();
    // Emptied before removeDatabase, which expects no QSqlDatabase to still use the connection;
    // the name was copied first for that reason.
    db = Database();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

bool Database::exists()
{
    const QFileInfo file(QDir(Locations::dirConfig(false)).absoluteFilePath(databaseFileName));
    // isSymLink also catches a dangling link, which exists() alone reports as absent.
    return file.exists() || file.isSymLink();
}

Database *Database::instance()
{
    if (!m_instance.hasLocalData())
        m_instance.setLocalData(new ThreadSlot);
    ThreadSlot *slot = m_instance.localData();
    // An invalid connection in the slot is replaced, so the first use on each thread runs the
    // whole open, check and repair path.
    if (!slot->db.isValid())
        slot->db = Database(openDatabase());
    return &slot->db;
}

QString Database::contextKey(const QStringList &contexts)
{
    // For {" a", "b "}, the join gives " a  b " and the trim gives "a  b"; an empty list gives an
    // empty key.
    return contexts.join(QLatin1Char(' ')).trimmed();
}

void Database::saveConfirmation(
        const QStringList &contexts, const QString &productId, LaunchController::AutoConfirmation confirmation)
{
    QSqlQuery query(m_db);
    // Ask is stored as the absence of a row, so choosing it deletes any remembered choice for this
    // context.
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

QPair<QString, LaunchController::AutoConfirmation> Database::loadConfirmation(const QStringList &contexts)
{
    QSqlQuery query(m_db);
    // A failed query and a missing row both end in the empty product id with Ask.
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
    // Also reached for a stored value other than Run or RunOffline, so such a row asks again.
    return { QString(), LaunchController::AutoConfirmation::Ask };
}

void Database::clearAllConfirmations()
{
    QSqlQuery query(m_db);
    // Removes the remembered choice of every context at once.
    run(query, QStringLiteral("DELETE FROM product_settings2"), {}, LOC,
            QStringLiteral("Could not truncate confirmations"));
}

void Database::putSettingsValue(const QString &key, const QString &value)
{
    QSqlQuery query(m_db);
    // REPLACE on the unique key overwrites an earlier value for the same key.
    run(query, QStringLiteral("REPLACE INTO settings (key, value) VALUES (:key, :value)"),
            { { QStringLiteral(":key"), key }, { QStringLiteral(":value"), value } }, LOC,
            QStringLiteral("Could not save settings"));
}

QString Database::getSettingsValue(const QString &key)
{
    QSqlQuery query(m_db);
    // A missing key and a failed query both give a null QString, so the caller cannot tell them
    // apart.
    if (run(query, QStringLiteral("SELECT value FROM settings WHERE key == :key"), { { QStringLiteral(":key"), key } },
                LOC, QStringLiteral("Could not load settings"))
            && query.next()) {
        return query.value(0).toString();
    }
    return QString();
}
