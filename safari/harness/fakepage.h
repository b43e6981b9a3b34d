#pragma once

#include "safaripage.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace velto2sf {

// A page of the Safari stand-in: it keeps what the extension dispatches to its script and answers property
// requests later, on a thread of its own, as Safari does.
class FakePage : public SafariPage
{
public:
    struct Message
    {
        QString name;
        QJsonObject userInfo;
    };

    explicit FakePage(std::optional<QUrl> url = std::nullopt);

    void dispatchMessageToScript(const QString &name, const QJsonObject &userInfo) override;
    void getPageProperties(std::function<void(std::optional<QUrl> url)> completion) override;

    QList<Message> messages() const;
    // The "velto2" messages of one connection, in the order dispatched.
    QList<QJsonObject> messagesOf(qint64 conn) const;
    // Called, on the dispatching thread, for every message as it arrives.
    void setListener(std::function<void(const Message &)> listener);

private:
    const std::optional<QUrl> m_url;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    std::function<void(const Message &)> m_listener;
};

} // namespace velto2sf
