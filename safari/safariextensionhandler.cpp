/*
 * Turns page messages into actions on host connections. messageReceived runs on Safari's thread
 * and checks the name, the connection number and the type. "openReq" starts an accept thread,
 * "req" is framed by sendToHost and queued on the connection's writer, and "closeReq" shuts
 * connections down. Origin requests take a detour: the page's URL arrives on a thread Safari
 * picks, and the frame is then built and queued from the main queue.
 */
#include "safariextensionhandler.h"

#include "acceptthread.h"
#include "connectiontable.h"
#include "extensionlog.h"
#include "mainqueue.h"

#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace velto2sf {

namespace {

const QString messageName = QStringLiteral("velto2");
const QString typeKey = QStringLiteral("$orvena.velto2.Msg");

// Connection numbers are whole numbers; anything else makes the message malformed.
std::optional<qint64> connectionNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Fractions are refused, and so are magnitudes past 2^53, where a double no longer holds every
    // whole number; 4.0 gives 4, while 4.5 and "4" give none.
    if (number != std::trunc(number) || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

void SafariExtensionHandler::messageReceived(
        const QString &name, const std::shared_ptr<SafariPage> &page, const std::optional<QJsonObject> &userInfo)
{
    // Messages under another name, without userInfo or without a page are dropped without a log.
    if (name != messageName || !userInfo || !page)
        return;
    const std::optional<qint64> conn = connectionNumber(userInfo->value(QStringLiteral("conn")));
    const QJsonValue type = userInfo->value(typeKey);
    // A missing or non-integral "conn", or a type that is not a string, also drops the message
    // silently; unknown types fall through every branch below.
    if (!conn || !type.isString())
        return;

    ConnectionTable &table = ConnectionTable::connections();
    if (type == QStringLiteral("openReq")) {
        // The accept thread carries out the rest of the opening; nothing is added to the table
        // here.
        Thread::start(std::make_shared<AcceptThread>(*conn, page));
    } else if (type == QStringLiteral("req")) {
        // The lookup uses the page object and the number, so two pages may use the same number
        // without clashing.
        const PHostConnection connection = table.find(page.get(), *conn);
        if (!connection) {
            ExtensionLog::writeLog(QStringLiteral("ERROR: Unknown conn: %1").arg(*conn));
            ExtensionLog::writeLog(QStringLiteral("ERROR: Unknown conn: ") + table.dump());
            return;
        }
        const QJsonValue op = userInfo->value(QStringLiteral("op"));
        // An origin request is marked by op -6 as a JSON number. The request is copied because it
        // is completed later.
        if (op.isDouble() && op.toDouble() == originRequestOp) {
            // The origin comes from the page itself, never from what the page's script claims.
            QJsonObject request = *userInfo;
            page->getPageProperties([connection, request](std::optional<QUrl> url) mutable {
                // The URL arrives on a thread of Safari's choosing; sending from the main queue
                // puts this frame in order with the other work there.
                MainQueue::async([connection, request, url]() mutable {
                    // For a page without a URL, "value" is removed, so nothing the script wrote
                    // there reaches the host.
                    if (const std::optional<QString> origin = pageOrigin(url))
                        request.insert(QStringLiteral("value"), *origin);
                    else
                        request.remove(QStringLiteral("value"));
                    sendToHost(*connection, request);
                });
            });
        } else {
            sendToHost(*connection, *userInfo);
        }
    } else if (type == QStringLiteral("closeReq")) {
        // The table stays as it is: each closed connection's accept thread removes its entry and answers.
        if (*conn == -1) {
            // -1 stands for every connection of the page, which the harness sends for each page at
            // the end of input.
            for (const PHostConnection &connection : table.connectionsOf(page.get()))
                connection->shutdown();
        } else if (const PHostConnection connection = table.find(page.get(), *conn)) {
            connection->shutdown();
        }
    }
}

void SafariExtensionHandler::sendToHost(HostConnection &connection, const QJsonObject &message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The length prefix is a signed 32-bit count, so a body above its maximum cannot be framed.
    if (json.size() > std::numeric_limits<qint32>::max()) {
        ExtensionLog::writeLog(
                QStringLiteral("ERROR: The message of %1 bytes is too large for a frame").arg(json.size()));
        return;
    }
    const qint32 length = qint32(json.size());
    // One piece per frame: frames from Safari's thread and from the main queue never interleave.
    QByteArray frame(reinterpret_cast<const char *>(&length), sizeof length);
    frame += json;
    // A refused frame means the host has stopped reading; the connection is closed with a reason
    // the page will see.
    if (!connection.writer().enqueue(std::move(frame))) {
        const QString error = QStringLiteral("The host takes no messages: more than %1 bytes wait to be sent")
                                      .arg(HostWriter::maxQueuedBytes);
        ExtensionLog::writeLog(QStringLiteral("ERROR: ") + error);
        connection.closeWithError(error);
    }
}

void SafariExtensionHandler::dispatchToPage(SafariPage &page, const QJsonObject &message)
{
    page.dispatchMessageToScript(messageName, message);
}

std::optional<QString> SafariExtensionHandler::pageOrigin(const std::optional<QUrl> &url)
{
    if (!url)
        return std::nullopt;
    QUrl origin;
    origin.setScheme(url->scheme());
    origin.setHost(url->host());
    origin.setPort(url->port());
    return origin.toString(QUrl::FullyEncoded);
}

} // namespace velto2sf
