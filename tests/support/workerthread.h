#pragma once

#include <functional>

namespace kavlo::test {

// Runs the function on a new thread and keeps the calling thread's event loop running until it
// returns, so that blocking queued calls from other threads (credential prompts) are answered.
void runOnWorkerThread(const std::function<void()> &function);

} // namespace kavlo::test
