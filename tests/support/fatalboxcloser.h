#pragma once

#include <functional>

namespace kavlo::test {

// For helper programs that end through the fatal-error box: once the application object exists
// (now, or when the log's handler creates it), watch for the visible ErrorDialog, print its texts to
// standard output as "box title=...", "box text=...", "box info=..." and "boxes=<visible boxes>",
// then close it. `readyToClose`, when given, is asked on every look and holds the box open until it
// says yes; `onShown` runs once when the box is first seen.
void closeFatalBoxWhenShown(std::function<void()> onShown = {}, std::function<bool()> readyToClose = {});

} // namespace kavlo::test
