#pragma once

#include <stdexcept>
#include <string>

namespace nm {

// A failed system call of the socket layer, with its error number.
class UnixException : public std::runtime_error
{
public:
    // Without a code the current errno is taken: construct it right after the failed call.
    UnixException();
    explicit UnixException(int code);
    explicit UnixException(const std::string &message);
    UnixException(const std::string &message, int code);

    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace nm
