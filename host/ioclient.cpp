#include "ioclient.h"

#include "ioconnection.h"

IoClient::~IoClient() = default;
