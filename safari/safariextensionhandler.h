#pragma once

#include "hostconnection.h"
#include "safaripage.h"
#include "unixsocket.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace velto2sf {

// The extension's principal class: Safari hands it every page message. It opens connections (one accept
// thread each), relays requests to the host as frames, answers origin requests with the page's real origin
// and closes connections on request.
class SafariExtensionHandler
{
public:
    // Called by Safari on its own thread.
    void messageReceived(
            const QString &name, const std::shared_ptr<SafariPage> &page, const std::optional<QJsonObject> &userInfo);

    // One frame: the length in native byte order, then the compact JSON, queued for the connection's writer; it
    // never waits for the host. Failures are logged; a host that lets too much wait loses its connection.
    static void sendToHost(HostConnection &connection, const QJsonObject &message);
    static void dispatchToPage(SafariPage &page, const QJsonObject &message);
    // scheme://host or scheme://host:port; none without a URL.
    static std::optional<QString> pageOrigin(const std::optional<QUrl> &url);

    static constexpr double originRequestOp = -6;
};

} // namespace velto2sf
