#pragma once

#include <QString>

namespace nm {

// Every critical message ends the host: its message handler exits the process. Where no such handler is
// installed (tests, the fuzz build) the caller raises this right after the message instead, so that nothing
// after the message runs. It is deliberately no std::exception, so that handlers turning unexpected standard
// exceptions into messages of their own let it pass.
class HostEndException
{
public:
    // Logs `text` as a critical message without source position, then raises.
    [[noreturn]] static void critical(const char *text);
    // Logs `text` and `part` joined as the debug stream joins them (`part` quoted), then raises.
    [[noreturn]] static void critical(const char *text, const QString &part);
};

} // namespace nm
