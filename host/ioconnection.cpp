#include "ioconnection.h"

IoConnection::~IoConnection() = default;
