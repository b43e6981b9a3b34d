#pragma once

#include <QString>
#include <QStringList>

namespace kavlo::test {

// Records the messages logged while it lives, from any thread, and passes each on to the handler that was
// installed before (Qt Test's own, so that ignoreMessage and the test log still see them) unless told to
// keep them. Only one lives at a time.
class MessageCapture
{
public:
    enum class Kind {
        All,
        Warnings,
    };
    enum class Forwarding {
        Forward,
        Swallow,
    };

    explicit MessageCapture(Kind kind = Kind::All, Forwarding forwarding = Forwarding::Forward);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList messages() const;
    // The messages, one a line.
    QString all() const;
    bool isEmpty() const;
    int countStartingWith(const QString &prefix) const;
    void clear();
};

} // namespace kavlo::test
