#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace nm {

// Paths and checks of the application's Unix-domain socket.
class UnixUtils
{
public:
    // Longest socket path in bytes; the address field keeps room for its terminating NUL. A longer path is
    // refused, never cut: a cut path names another file.
    static constexpr int maxSocketPathLength = 103;

    // The socket file for an address (a launch token) in the temporary folder. An address with "/" or "\"
    // raises std::invalid_argument. A missing temporary folder is a critical message.
    static QString createSocketPath(const QString &address);

    // The temporary folder is shared by all users: only a socket file owned by this user is connected to.
    static bool isOwnSocketFile(const QByteArray &path);
    // The process at the other end of a connected socket runs as this user.
    static bool isPeerOwnUser(int fd);
    // One send that reports a gone peer as EPIPE instead of raising the broken-pipe signal.
    static long sendNoSignal(int fd, const char *data, std::size_t length);
};

} // namespace nm
