/*
 * Builds an IOException whose what() is empty or the given message.
 */
#include "ioexception.h"

namespace nm {

IOException::IOException() : std::runtime_error(std::string())
{ }

IOException::IOException(const std::string &message) : std::runtime_error(message)
{ }

} // namespace nm
