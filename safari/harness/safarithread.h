#pragma once

#include "safariextensionhandler.h"

#include <QJsonObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velto2sf {

// Safari's own thread in the stand-in: page messages are handed to the extension on it, one at a time, in
// the order they were delivered.
class SafariThread
{
public:
    explicit SafariThread(SafariExtensionHandler &handler);
    ~SafariThread();

    void deliver(
            const QString &name, const std::shared_ptr<SafariPage> &page, const std::optional<QJsonObject> &userInfo);
    // Returns once everything delivered so far has been handed over.
    void waitIdle();

private:
    void loop();

    SafariExtensionHandler &m_handler;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velto2sf
