#pragma once

#include "unixsocket.h"

#include <atomic>
#include <memory>

namespace velto2sf {

// One open connection of a page: the socket to its host, and whether a newer connection that the page opened
// under the same number has taken its place (its accept thread then reports nothing more).
class HostConnection
{
public:
    explicit HostConnection(std::shared_ptr<UnixSocket> socket) : m_socket(std::move(socket)) { }

    UnixSocket &socket() const { return *m_socket; }
    void markReplaced() { m_replaced.store(true); }
    bool isReplaced() const { return m_replaced.load(); }

private:
    std::shared_ptr<UnixSocket> m_socket;
    std::atomic<bool> m_replaced{ false };
};

using PHostConnection = std::shared_ptr<HostConnection>;

} // namespace velto2sf
