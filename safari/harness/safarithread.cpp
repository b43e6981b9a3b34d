/*
 * Runs page messages on one worker thread. deliver queues a call to the handler, loop takes the
 * calls one at a time in queue order, and waitIdle blocks until the queue is empty and no call is
 * running.
 */
#include "safarithread.h"

namespace velto2sf {

// The thread starts here and runs loop at once; m_thread is declared last, so the mutex, queue and
// flags are built before loop touches them.
SafariThread::SafariThread(SafariExtensionHandler &handler) : m_handler(handler), m_thread([this] { loop(); })
{ }

SafariThread::~SafariThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SafariThread::deliver(
        const QString &name, const std::shared_ptr<SafariPage> &page, const std::optional<QJsonObject> &userInfo)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back([this, name, page, userInfo] { m_handler.messageReceived(name, page, userInfo); });
    }
    m_changed.notify_all();
}

void SafariThread::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void SafariThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        // This is reached only once stopping is set; calls still queued run first, so the loop
        // ends only after the queue is drained.
        if (m_queue.empty())
            return;
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        // m_busy covers the gap after the pop, so waitIdle cannot see an empty queue while this
        // call still runs.
        m_busy = true;
        lock.unlock();
        work();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace velto2sf
