#pragma once

#include <functional>
#include <memory>

namespace velto2sf {

// A thread of its own that runs main() once and is never joined; the object lives until main() returns.
class Thread
{
public:
    virtual ~Thread() = default;

    static void start(std::shared_ptr<Thread> thread);
    // Runs block once on a new thread of this kind.
    static void detach(std::function<void()> block);
    // Threads started and not yet ended, and a bounded wait for none to be left (the stand-in's shut-down).
    static int running();
    static bool waitUntilNoneRunning(int timeoutMs);

protected:
    virtual void main() = 0;
};

} // namespace velto2sf
