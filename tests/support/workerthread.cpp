/*
 * Runs a function on a temporary thread while the caller's event loop keeps serving queued calls.
 */
#include "workerthread.h"

#include <QEventLoop>
#include <QThread>
#include <memory>

namespace kavlo::test {

void runOnWorkerThread(const std::function<void()> &function)
{
    std::unique_ptr<QThread> thread(QThread::create(function));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    // Joins the thread before unique_ptr deletes it.
    thread->wait();
}

} // namespace kavlo::test
