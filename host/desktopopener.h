#pragma once

#include <QString>

namespace nm {

// Asks the desktop to open a URL with the handler registered for its scheme.
class DesktopOpener
{
public:
    DesktopOpener() = delete;

    // Longest wait for the desktop's opener to finish.
    static constexpr int timeoutMs = 10000;

    // False when the opener cannot start, fails, or has not finished in time.
    static bool open(const QString &url);
};

} // namespace nm
