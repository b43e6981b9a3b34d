#pragma once

#include <QString>
#include <cstdio>

namespace nm {

// Longest socket file name the address holds, including its terminating NUL; longer names are refused,
// never cut (the path comes from a URL that any page can make).
inline constexpr int maxSocketNameBytes = 104;

struct UnixSocketStreams
{
    FILE *in = nullptr;
    FILE *out = nullptr;
};

// The host's side of the rendezvous: connects to the listening socket at `path` and returns a read
// stream and a write stream on the connection. The socket file must be a socket of this user, and the
// listener must run as this user; anything else ends the host.
UnixSocketStreams openUnixSocket(const QString &path);

// Bridges the browser's standard input and output to a host started through the redirect URL.
int runSocketRedirector();

} // namespace nm
