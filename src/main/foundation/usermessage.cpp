/*
 * Holds a message and its advice; blankness and appending look at the message only.
 */
#include "foundation/usermessage.h"

UserMessage::UserMessage(const QString &message, const QString &advice) : m_message(message), m_advice(advice)
{ }

bool UserMessage::isEmpty() const
{
    return m_message.trimmed().isEmpty();
}

UserMessage &UserMessage::operator+=(const QString &text)
{
    m_message += text;
    return *this;
}
