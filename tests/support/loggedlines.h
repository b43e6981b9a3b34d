#pragma once

#include <QStringList>
#include <functional>

namespace kavlo::test {

// Runs `act` with the launcher's own message handler installed and returns the formatted log lines it
// wrote, oldest first, each without its line feed. The handler before is restored afterwards.
QStringList loggedLines(const std::function<void()> &act);

} // namespace kavlo::test
