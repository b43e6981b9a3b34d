#pragma once

#include "hostconnection.h"
#include "safaripage.h"
#include "thread.h"
#include "unixsocket.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace velto2sf {

// One connection of a page to a host. It plays the redirector inside the extension: a rendezvous socket in
// "./tmp", the redirect URL opened so that the host is started on it, the host's connection accepted and
// entered into the table, then every frame of the host relayed to the page as "resp" and the end as one
// "closeResp". Messages to the host do not pass through it: the dispatcher writes them to the socket.
class AcceptThread : public Thread, public std::enable_shared_from_this<AcceptThread>
{
public:
    AcceptThread(qint64 conn, std::shared_ptr<SafariPage> page);
    ~AcceptThread() override;

    // Removes this user's stale rendezvous sockets from "./tmp", creating the folder when missing; the
    // description of a socket folder that cannot be used, else none.
    static std::optional<QString> cleanTemp();

    // How long a started host has to connect; 60 s unless changed (the stand-in's tests).
    static void setAcceptTimeout(int milliseconds);
    static int acceptTimeout();

    static constexpr qint64 staleSocketSeconds = 86400;

protected:
    void main() override;

private:
    void run();
    QByteArray readBytes(qsizetype count);
    void receive();
    void sendClose(const std::optional<QString> &error);
    void scheduleClosed(const PHostConnection &connection, const std::optional<QString> &error);
    void reportOpened();
    void reportClosed(const PHostConnection &connection, const std::optional<QString> &error);
    void onHostLaunched(const std::optional<QString> &error);
    // Past this point a failed start is no longer reported; whether one was.
    bool settle();

    const qint64 m_conn;
    const std::shared_ptr<SafariPage> m_page;
    PHostConnection m_connection;
    QByteArray m_buffer;
    qsizetype m_consumed = 0;

    std::shared_ptr<UnixSocket> m_listener;
    QByteArray m_socketPath;
    bool m_socketFileRemoved = false;

    // The open's completion may come from another thread while this one waits in accept.
    std::mutex m_startMutex;
    bool m_startFailed = false;
    bool m_settled = false;
};

} // namespace velto2sf
