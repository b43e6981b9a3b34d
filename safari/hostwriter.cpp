/*
 * Queues whole frames for one socket and writes them in order on a detached thread. The writer and
 * that thread share only the State, through a shared pointer. enqueue starts the thread with the
 * first frame, and stop wakes it so it ends. bytes counts every frame that is not yet fully
 * written.
 */
#include "hostwriter.h"

#include "extensionlog.h"
#include "thread.h"

namespace velto2sf {

struct HostWriter::State
{
    explicit State(std::shared_ptr<UnixSocket> socket) : socket(std::move(socket)) { }

    const std::shared_ptr<UnixSocket> socket;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> frames;
    qsizetype bytes = 0;
    bool started = false;
    bool stopping = false;
};

HostWriter::HostWriter(std::shared_ptr<UnixSocket> socket) : m_state(std::make_shared<State>(std::move(socket)))
{ }

HostWriter::~HostWriter()
{
    stop();
}

bool HostWriter::enqueue(QByteArray frame)
{
    bool start = false;
    {
        std::lock_guard lock(m_state->mutex);
        // After stop, the frame is dropped but still reported as queued, so callers do not close
        // the connection a second time.
        if (m_state->stopping)
            return true;
        // With 10 MiB waiting, a 7 MiB frame is refused, since 17 MiB would pass the 16 MiB bound,
        // and nothing changes.
        if (m_state->bytes + frame.size() > maxQueuedBytes)
            return false;
        m_state->bytes += frame.size();
        m_state->frames.push_back(std::move(frame));
        // Only the first frame starts a thread; later frames wake it through the condition
        // variable.
        start = !m_state->started;
        m_state->started = true;
    }
    m_state->changed.notify_all();
    // The thread holds the state, never the writer: it ends once stopped, whoever still holds the connection.
    if (start)
        Thread::detach([state = m_state] { run(state); });
    return true;
}

void HostWriter::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        // Only frames still queued are subtracted here; run subtracts the frame being written once
        // its write ends.
        for (const QByteArray &frame : m_state->frames)
            m_state->bytes -= frame.size();
        m_state->frames.clear();
    }
    m_state->changed.notify_all();
}

qsizetype HostWriter::queuedBytes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->bytes;
}

void HostWriter::run(const std::shared_ptr<State> &state)
{
    for (;;) {
        QByteArray frame;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->stopping || !state->frames.empty(); });
            // Stopping wins over frames still queued, which stop has already cleared and
            // uncounted.
            if (state->stopping)
                return;
            frame = std::move(state->frames.front());
            state->frames.pop_front();
        }
        try {
            // The write lock keeps close from closing the descriptor mid-write and keeps other
            // writers' frames from interleaving with this one.
            const auto writes = state->socket->lockWrites();
            state->socket->write(frame);
        } catch (const SocketError &error) {
            // A failed write is logged and the loop goes on to the next frame.
            ExtensionLog::writeLog(QStringLiteral("ERROR: ") + error.description());
        }
        std::lock_guard lock(state->mutex);
        // The count drops only after the write, which is why queuedBytes includes the frame in
        // progress.
        state->bytes -= frame.size();
    }
}

} // namespace velto2sf
