#pragma once

#include "processend.h"

#include <QDebug>

namespace nm {

// Logs one critical line, its parts joined as the debug stream joins them, and ends the host with -1.
// The log itself ends the process; ending here as well covers the fuzz build, where the log returns.
template <typename... Parts> [[noreturn]] void critical(const Parts &...parts)
{
    {
        QDebug line = QMessageLogger().critical();
        (line << ... << parts);
    }
    endProcess(-1);
}

} // namespace nm
