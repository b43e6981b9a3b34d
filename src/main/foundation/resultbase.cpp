/*
 * Walks a result's chain of causes to find the user-facing message, the developer message and the
 * full log trace. The walks of findUserMessage and trace stop after kMaxLevels levels.
 */
#include "foundation/resultbase.h"

#include <QDebug>

namespace {
constexpr int kMaxLevels = 100;
}

ResultBase::ResultBase(bool success, const UserMessage &userMessage, const QString &devMessage, const Loc &loc,
        std::shared_ptr<ResultBase> cause)
    : m_success(success), m_userMessage(userMessage), m_devMessage(devMessage), m_loc(loc), m_cause(std::move(cause))
{ }

UserMessage ResultBase::findUserMessage() const
{
    // The message and the advice may come from different levels: each is the first non-empty one.
    QString message;
    QString advice;
    int level = 0;
    // Stops at the chain's end, after 100 levels, or once both parts are found. An outer level
    // with a message but no advice, over a cause with advice, yields that message with that
    // advice.
    for (const ResultBase *r = this; r && level < kMaxLevels && (message.isEmpty() || advice.isEmpty());
            r = r->m_cause.get(), ++level) {
        if (message.isEmpty() && !r->m_userMessage.toString().isEmpty())
            message = r->m_userMessage.toString();
        if (advice.isEmpty() && !r->m_userMessage.advice().isEmpty())
            advice = r->m_userMessage.advice();
    }
    return UserMessage(message, advice);
}

QString ResultBase::devMessage() const
{
    const ResultBase *r = this;
    // Unbounded: returns the first non-empty developer message, or else the user message text of
    // the innermost level.
    for (;;) {
        if (!r->m_devMessage.isEmpty())
            return r->m_devMessage;
        if (!r->m_cause)
            return r->m_userMessage.toString();
        r = r->m_cause.get();
    }
}

QString ResultBase::trace() const
{
    QString out;
    int level = 0;
    const ResultBase *r = this;
    for (; r && level < kMaxLevels; r = r->m_cause.get(), ++level) {
        if (level > 0)
            out += QLatin1String("Caused by: ");
        // Each level's devMessage, so a level with an empty one repeats the nearest deeper level's
        // text.
        out += r->devMessage();
        out += QLatin1String("\n   at ");
        out += r->m_loc.toString();
        out += QLatin1Char('\n');
    }
    // A pointer left after the loop means 100 levels were printed and more remain.
    if (r)
        out += QLatin1String("Caused by: <truncated>\n");
    return out;
}

void ResultBase::printTrace() const
{
    // A success prints nothing.
    if (isError())
        qDebug().noquote() << trace();
}
