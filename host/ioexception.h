#pragma once

#include <stdexcept>
#include <string>

namespace nm {

// A failure of the byte-stream layer that is neither the end of the channel nor a plain system error.
class IOException : public std::runtime_error
{
public:
    IOException();
    explicit IOException(const std::string &message);
};

} // namespace nm
