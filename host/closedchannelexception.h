#pragma once

#include <exception>

namespace nm {

// The orderly end of a channel: its peer has closed it, or it was closed here.
class ClosedChannelException : public std::exception
{
public:
    const char *what() const noexcept override { return "Channel closed"; }
};

} // namespace nm
