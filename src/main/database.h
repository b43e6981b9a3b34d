/*
 * Builds failure results from Qt SQL errors: the developer text joins a header, the caller's text,
 * the driver's message and, on its own line, the failing statement or database file. The native
 * error code is logged, and a translated user message is added only for native code "13".
 */
#pragma once

#include "result.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace kavlo::detail {
// "SQL Error:" or "SQL DB Error:", the caller's text, ": ", the driver's text, "\n" and the statement or file.
template<typename T>
Result<T> failureFromSql(const Loc &loc, const char *head, const QSqlError &error, const QString &text,
                         const QString &where)
{
    QString dev = QLatin1String(head) + text + QLatin1String(": ");
    QString userText;
    if (error.isValid()) {
        dev += error.text();
        qWarning() << error.nativeErrorCode();
        // Any other native code leaves the user text empty.
        if (error.nativeErrorCode() == QLatin1String("13"))
            userText = QCoreApplication::translate("Database", "Nedostatok voľného miesta na disku.");
    }
    // The location line is added even when the error is invalid, leaving the driver part empty.
    dev += QLatin1Char('\n') + where;
    return Result<T>(loc, dev, UserMessage(userText, QString()));
}
} // namespace kavlo::detail

template<typename T = void>
Result<T> failureFromSqlQuery(const Loc &loc, const QSqlQuery &query, const QString &text)
{
    return kavlo::detail::failureFromSql<T>(loc, "SQL Error:", query.lastError(), text, query.executedQuery());
}

template<typename T = void>
Result<T> failureFromSqlDatabase(const Loc &loc, const QSqlDatabase &db, const QString &text)
{
    return kavlo::detail::failureFromSql<T>(loc, "SQL DB Error:", db.lastError(), text, db.databaseName());
}
