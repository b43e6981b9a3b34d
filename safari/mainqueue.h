#pragma once

#include <functional>

namespace velto2sf {

// The main queue: work scheduled here runs one piece at a time, in the order scheduled, on the main thread.
class MainQueue
{
public:
    static void async(std::function<void()> work);
};

} // namespace velto2sf
