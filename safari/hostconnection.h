#pragma once

#include "hostwriter.h"
#include "unixsocket.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velto2sf {

// One open connection of a page: the socket to its host with the queue of frames on their way there, whether a
// newer connection that the page opened under the same number has taken its place (its accept thread then
// reports nothing more), and why the extension itself closed it, if it did.
class HostConnection
{
public:
    explicit HostConnection(std::shared_ptr<UnixSocket> socket) : m_socket(socket), m_writer(std::move(socket)) { }

    UnixSocket &socket() const { return *m_socket; }
    HostWriter &writer() { return m_writer; }
    void markReplaced() { m_replaced.store(true); }
    bool isReplaced() const { return m_replaced.load(); }

    // Ends the connection at once, whatever waits to be written; its accept thread then reports the end.
    void shutdown()
    {
        m_writer.stop();
        m_socket->shutdown();
    }
    // Ends the connection for a reason that the page is to hear in its "closeResp".
    void closeWithError(const QString &error)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_closeError)
                m_closeError = error;
        }
        shutdown();
    }
    std::optional<QString> closeError() const
    {
        std::lock_guard lock(m_mutex);
        return m_closeError;
    }

private:
    std::shared_ptr<UnixSocket> m_socket;
    HostWriter m_writer;
    std::atomic<bool> m_replaced{ false };
    mutable std::mutex m_mutex;
    std::optional<QString> m_closeError;
};

using PHostConnection = std::shared_ptr<HostConnection>;

} // namespace velto2sf
