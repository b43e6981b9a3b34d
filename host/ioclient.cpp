/*
 * Gives the abstract IoClient its out-of-line virtual destructor.
 */
#include "ioclient.h"

#include "ioconnection.h"

namespace nm {

IoClient::~IoClient() = default;

} // namespace nm
