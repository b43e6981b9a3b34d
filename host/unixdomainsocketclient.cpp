#include "unixdomainsocketclient.h"

#include "unixdomainsocketconnection.h"
#include "unixexception.h"
#include "unixutils.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nm {

void UnixDomainSocketClient::setAddress(const QString &newAddress)
{
    QString path;
    try {
        path = UnixUtils::createSocketPath(newAddress);
    } catch (const std::exception &) {
        throw std::invalid_argument("Invalid address");
    }
    socketPath = path;
    address = newAddress;
}

QString UnixDomainSocketClient::getAddress() const
{
    return address;
}

std::unique_ptr<IoConnection> UnixDomainSocketClient::connect()
{
    const QByteArray path = QFile::encodeName(socketPath);
    struct sockaddr_un socketAddress;
    static_assert(sizeof(socketAddress.sun_path) > UnixUtils::maxSocketPathLength);
    if (path.size() > UnixUtils::maxSocketPathLength)
        throw UnixException(ENAMETOOLONG);
    // A NUL would end the path early, naming another file.
    if (path.contains('\0'))
        throw UnixException(EINVAL);
    std::memset(&socketAddress, 0, sizeof(socketAddress));
    socketAddress.sun_family = AF_UNIX;
    std::memcpy(socketAddress.sun_path, path.constData(), path.size());

    // Close-on-exec: a connection must not live on in the programs that the host starts.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw UnixException(errno);
    if (!UnixUtils::isOwnSocketFile(path)) {
        ::close(fd);
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const struct sockaddr *>(&socketAddress), sizeof(socketAddress)) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == ENOENT)
            return nullptr;
        throw UnixException(error);
    }
    // The socket file may have been replaced between the check and the connect.
    if (!UnixUtils::isPeerOwnUser(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<UnixDomainSocketConnection>(fd);
}

} // namespace nm
