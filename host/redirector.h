#pragma once

#include <QString>
#include <cstdio>

namespace nm {

struct UnixSocketStreams
{
    FILE *in = nullptr;
    FILE *out = nullptr;
};

// The host's side of the rendezvous: connects to the listening socket at `path` and returns a read
// stream and a write stream on the connection. The socket file must be a socket of this user, and the
// listener must run as this user; anything else ends the host.
UnixSocketStreams openUnixSocket(const QString &path);

// How long the redirector waits for a host to connect.
constexpr int redirectorHostWaitMs = 60000;

// The redirect URL that has a host started on the socket at `socketPath` (absolute).
QString redirectUrl(const QString &socketPath);

// Bridges the browser's standard input and output to a host started through the redirect URL; returns 0
// when standard input has ended.
int runSocketRedirector(int hostWaitMs = redirectorHostWaitMs);

} // namespace nm
