#pragma once

#include "foundation/loc.h"
#include "foundation/usermessage.h"

#include <memory>

// The status part of every result; a default-constructed one is a failure.
class ResultBase
{
public:
    ResultBase() = default;
    ResultBase(bool success, const UserMessage &userMessage, const QString &devMessage, const Loc &loc,
            std::shared_ptr<ResultBase> cause);

    bool isSuccess() const { return m_success; }
    bool isError() const { return !m_success; }
    Loc loc() const { return m_loc; }
    UserMessage userMessage() const { return m_userMessage; }
    std::shared_ptr<ResultBase> cause() const { return m_cause; }

    // First non-empty message and first non-empty advice along the chain (each within 100 levels).
    UserMessage findUserMessage() const;
    // This level's developer message or the nearest deeper one; else the innermost user message.
    QString devMessage() const;
    // The whole chain for the log, at most 100 levels.
    QString trace() const;
    void printTrace() const;

private:
    bool m_success = false;
    UserMessage m_userMessage;
    QString m_devMessage;
    Loc m_loc;
    std::shared_ptr<ResultBase> m_cause;
};
