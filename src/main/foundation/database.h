#pragma once

#include "foundation/result.h"
#include "launch/launchcontroller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThreadStorage>

namespace kavlo::detail {
// "SQL Error:" or "SQL DB Error:", the caller's text, ": ", the driver's text, "\n" and the statement or file.
template <typename T>
Result<T> failureFromSql(
        const Loc &loc, const char *head, const QSqlError &error, const QString &text, const QString &where)
{
    QString dev = QLatin1String(head) + text + QLatin1String(": ");
    QString userText;
    if (error.isValid()) {
        dev += error.text();
        qWarning() << error.nativeErrorCode();
        if (error.nativeErrorCode() == QLatin1String("13"))
            userText = QCoreApplication::translate("Database", "Nedostatok voľného miesta na disku.");
    }
    dev += QLatin1Char('\n') + where;
    return Result<T>(loc, dev, UserMessage(userText, QString()));
}
} // namespace kavlo::detail

template <typename T = void> Result<T> failureFromSqlQuery(const Loc &loc, const QSqlQuery &query, const QString &text)
{
    return kavlo::detail::failureFromSql<T>(loc, "SQL Error:", query.lastError(), text, query.executedQuery());
}

template <typename T = void>
Result<T> failureFromSqlDatabase(const Loc &loc, const QSqlDatabase &db, const QString &text)
{
    return kavlo::detail::failureFromSql<T>(loc, "SQL DB Error:", db.lastError(), text, db.databaseName());
}

// Registers and opens a new connection to database.sqlite and makes sure the schema exists.
// A connection that cannot be opened is a critical error: the process ends.
QSqlDatabase openDatabase();

// The per-user database: each thread gets its own connection on first use, dropped when the thread ends.
// None of the operations fails towards the caller: SQL failures are logged and end without effect.
class Database
{
public:
    Database() = default;
    explicit Database(const QSqlDatabase &db) : m_db(db) { }

    // The calling thread's database, owned by the thread; opens its connection on first use.
    static Database *instance();
    // Whether database.sqlite (or anything of that name) is there; asks without creating the folder or the file.
    static bool exists();

    bool isValid() const { return m_db.isValid(); }
    QSqlDatabase connection() const { return m_db; }

    void saveConfirmation(
            const QStringList &contexts, const QString &productId, LaunchController::AutoConfirmation confirmation);
    QPair<QString, LaunchController::AutoConfirmation> loadConfirmation(const QStringList &contexts);
    void clearAllConfirmations();

    void putSettingsValue(const QString &key, const QString &value);
    QString getSettingsValue(const QString &key);

    // The key a list of launch URIs is remembered under: joined by one blank, then trimmed.
    static QString contextKey(const QStringList &contexts);

private:
    // Holds a thread's Database; removes its connection from Qt's registry when the thread ends.
    class ThreadSlot;

    static QThreadStorage<ThreadSlot *> m_instance;

    QSqlDatabase m_db;
};
