#include "unixexception.h"

#include <cerrno>

namespace nm {

namespace {
// Read before anything else runs, so that building the message cannot change it.
int currentErrno()
{
    return errno;
}
} // namespace

UnixException::UnixException() : UnixException(std::string(), currentErrno())
{ }

UnixException::UnixException(int code) : UnixException(std::string(), code)
{ }

UnixException::UnixException(const std::string &message) : UnixException(message, currentErrno())
{ }

UnixException::UnixException(const std::string &message, int code) : std::runtime_error(message), m_code(code)
{ }

} // namespace nm
