#include "ioconnection.h"

namespace nm {

IoConnection::~IoConnection() = default;

} // namespace nm
