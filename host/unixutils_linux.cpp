/*
 * Linux checks that a socket file and its peer belong to the effective user, and a signal-free
 * send.
 */
#include "unixutils.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nm {

bool UnixUtils::isOwnSocketFile(const QByteArray &path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a socket is judged as the link, which is
    // no socket.
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool UnixUtils::isPeerOwnUser(int fd)
{
    struct ucred credentials;
    socklen_t size = sizeof(credentials);
    // For a connected Unix socket the kernel reports the peer's credentials from connect time.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return false;
    return credentials.uid == ::geteuid();
}

long UnixUtils::sendNoSignal(int fd, const char *data, std::size_t length)
{
    return ::send(fd, data, length, MSG_NOSIGNAL);
}

} // namespace nm
