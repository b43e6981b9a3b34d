#pragma once

#include <QMetaType>
#include <QString>

// Text for the user: a message and an advice.
class UserMessage
{
public:
    UserMessage() = default;
    UserMessage(const QString &message, const QString &advice);

    // True when the message is blank; the advice is not looked at.
    bool isEmpty() const;
    QString toString() const { return m_message; }
    QString advice() const { return m_advice; }

    UserMessage &operator+=(const QString &text);

private:
    QString m_message;
    QString m_advice;
};

Q_DECLARE_METATYPE(UserMessage)
