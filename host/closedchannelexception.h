#pragma once

#include <exception>

// The channel is closed: the peer has gone, or close() has been called. Its catchers treat it as the
// orderly end of the channel. It carries no message.
class ClosedChannelException : public std::exception
{ };
