#pragma once

#include "unixsocket.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace velto2sf {

// The frames on their way to one host. Safari's thread and the main queue only queue them; a thread of the
// connection's own writes them one at a time, so that a host that stops reading blocks nobody but that thread.
// The queue is bounded: a frame that would pass the bound is refused and the connection is to be closed.
class HostWriter
{
public:
    // Bytes that may wait for a host; a host that reads at all takes them long before.
    static constexpr qsizetype maxQueuedBytes = 16 * 1024 * 1024;

    explicit HostWriter(std::shared_ptr<UnixSocket> socket);
    ~HostWriter();
    HostWriter(const HostWriter &) = delete;
    HostWriter &operator=(const HostWriter &) = delete;

    // Queues one whole frame; false, with nothing queued, when it would pass the bound.
    bool enqueue(QByteArray frame);
    // Drops what waits and ends the writing thread; a write in progress ends with the socket's shutdown.
    void stop();
    // Bytes waiting, the frame being written included.
    qsizetype queuedBytes() const;

private:
    struct State;

    static void run(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace velto2sf
