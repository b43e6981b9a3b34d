/*
 * Pairs a ResultBase status with an optional value. The value constructors make successes; the
 * others make failures carrying a location, a developer message, a user message and optionally a
 * copy of a cause, which chains results into a trace. The free helpers build each kind, and
 * Q_DECLARE_METATYPE lets Result<bool> be stored in a QVariant.
 */
#pragma once

#include "foundation/fileerror.h"
#include "foundation/resultbase.h"

#include <QMetaType>

// A success holding a T, or a failure with its chain of causes.
template <typename T = void> class Result : public ResultBase
{
public:
    // ResultBase's default is a failure, so a default-constructed Result is a failure holding a
    // value-initialised T.
    Result() : value{} { }
    // Implicit, so a function returning Result<T> can return a plain T as a success.
    Result(T v) : ResultBase(true, UserMessage(), QString(), Loc(), nullptr), value(std::move(v)) { }
    Result(const Loc &loc, const QString &devMessage, const UserMessage &userMessage)
        : ResultBase(false, userMessage, devMessage, loc, nullptr), value{}
    { }
    // The cause is copied into a new ResultBase, so only its status and messages are kept, never
    // its value.
    Result(const Loc &loc, const QString &devMessage, const UserMessage &userMessage, const ResultBase &cause)
        : ResultBase(false, userMessage, devMessage, loc, std::make_shared<ResultBase>(cause)), value{}
    { }

    // A failed result holds a value-initialised value, never an indeterminate one.
    T value;
};

template <> class Result<void> : public ResultBase
{
public:
    Result() = default;
    // Takes a pointer only as a success tag; success() passes nullptr.
    Result(void *) : ResultBase(true, UserMessage(), QString(), Loc(), nullptr) { }
    Result(const Loc &loc, const QString &devMessage, const UserMessage &userMessage)
        : ResultBase(false, userMessage, devMessage, loc, nullptr)
    { }
    Result(const Loc &loc, const QString &devMessage, const UserMessage &userMessage, const ResultBase &cause)
        : ResultBase(false, userMessage, devMessage, loc, std::make_shared<ResultBase>(cause))
    { }
};

inline Result<> success()
{
    return Result<>(nullptr);
}

template <typename T> Result<T> success(T value)
{
    return Result<T>(std::move(value));
}

template <typename T = void> Result<T> failure(const Loc &loc, const QString &devMessage)
{
    return Result<T>(loc, devMessage, UserMessage());
}

template <typename T = void> Result<T> failure(const Loc &loc, const QString &devMessage, const ResultBase &cause)
{
    return Result<T>(loc, devMessage, UserMessage(), cause);
}

// Leaves the developer message empty, so devMessage() reports the cause's text for this level.
template <typename T = void> Result<T> failure(const Loc &loc, const ResultBase &cause)
{
    return Result<T>(loc, QString(), UserMessage(), cause);
}

template <typename T = void> Result<T> failure(const Loc &loc, const FileError &error)
{
    return Result<T>(loc, error.devMessage(), error.userMessage());
}

// Developer message from the current errno: text, ": " and "(0xNN) system text".
template <typename T = void> Result<T> failureFromOsNow(const Loc &loc, const QString &text)
{
    // The code is read first, before other calls can overwrite errno.
    const qint64 code = kavlo::utils::osErrorAsCode();
    QString message = text;
    // With empty text the message is only the system text; "Open failed" gives "Open failed: "
    // followed by it.
    if (!message.isEmpty())
        message += QLatin1String(": ");
    message += kavlo::utils::osErrorAsString(code, false);
    return Result<T>(loc, message, UserMessage());
}

Q_DECLARE_METATYPE(Result<bool>)
