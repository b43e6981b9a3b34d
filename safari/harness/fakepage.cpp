/*
 * Records each message dispatched to the fake page under its mutex, then hands it to the listener.
 * The listener is called outside the lock, so it may read messages() or replace itself without a
 * deadlock. Property requests are answered on a detached thread, with the URL fixed at
 * construction.
 */
#include "fakepage.h"

#include "thread.h"

namespace velto2sf {

FakePage::FakePage(std::optional<QUrl> url) : m_url(std::move(url))
{ }

void FakePage::dispatchMessageToScript(const QString &name, const QJsonObject &userInfo)
{
    std::function<void(const Message &)> listener;
    const Message message{ name, userInfo };
    {
        std::lock_guard lock(m_mutex);
        m_messages.append(message);
        // The listener is copied under the lock, so a concurrent setListener cannot destroy the
        // one being called.
        listener = m_listener;
    }
    if (listener)
        listener(message);
}

void FakePage::getPageProperties(std::function<void(std::optional<QUrl> url)> completion)
{
    // The URL is captured by value, so the completion does not reach back into the page.
    Thread::detach([url = m_url, completion = std::move(completion)] { completion(url); });
}

QList<FakePage::Message> FakePage::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<QJsonObject> FakePage::messagesOf(qint64 conn) const
{
    std::lock_guard lock(m_mutex);
    QList<QJsonObject> result;
    for (const Message &message : m_messages) {
        if (message.name == QStringLiteral("velto2") && message.userInfo.value(QStringLiteral("conn")) == conn)
            result.append(message.userInfo);
    }
    return result;
}

void FakePage::setListener(std::function<void(const Message &)> listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

} // namespace velto2sf
