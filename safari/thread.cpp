/*
 * Runs objects and plain functions on detached threads and keeps one process-wide count of those
 * not yet finished. waitUntilNoneRunning waits on that count, with a timeout.
 */
#include "thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velto2sf {

namespace {

class BlockThread : public Thread
{
public:
    explicit BlockThread(std::function<void()> block) : m_block(std::move(block)) { }

protected:
    void main() override { m_block(); }

private:
    std::function<void()> m_block;
};

std::mutex runningMutex;
std::condition_variable runningChanged;
int runningCount = 0;

} // namespace

void Thread::start(std::shared_ptr<Thread> thread)
{
    {
        std::lock_guard lock(runningMutex);
        // The thread is counted before it exists, so a wait that begins right after start already
        // sees it.
        ++runningCount;
    }
    std::thread([thread = std::move(thread)]() mutable {
        thread->main();
        // The object is destroyed before the count drops, so a count of zero means no thread
        // object is left.
        thread.reset();
        std::lock_guard lock(runningMutex);
        --runningCount;
        runningChanged.notify_all();
    }).detach();
}

void Thread::detach(std::function<void()> block)
{
    start(std::make_shared<BlockThread>(std::move(block)));
}

int Thread::running()
{
    std::lock_guard lock(runningMutex);
    return runningCount;
}

bool Thread::waitUntilNoneRunning(int timeoutMs)
{
    std::unique_lock lock(runningMutex);
    // Returns true when none are left and false when the time ran out first.
    return runningChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return runningCount == 0; });
}

} // namespace velto2sf
