#include "redirector.h"

#include "critical.h"
#include "errnotext.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nm {

namespace {

// Refuses a socket file that is no socket or belongs to someone else: errno-style code, 0 when fine.
int checkSocketFile(const QByteArray &name)
{
    struct stat status
    { };
    if (::lstat(name.constData(), &status) != 0)
        return errno;
    if (!S_ISSOCK(status.st_mode))
        return ENOTSOCK;
    if (status.st_uid != ::geteuid())
        return EPERM;
    return 0;
}

// The listener must be this user's own process.
int checkPeer(int fd)
{
    struct ucred peer
    { };
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return errno;
    return peer.uid == ::geteuid() ? 0 : EPERM;
}

} // namespace

UnixSocketStreams openUnixSocket(const QString &path)
{
    const QString previous = QDir::currentPath();
    const QFileInfo info(path);
    // Only the file name has to fit the address, however long the folder's path is.
    if (::chdir(QFile::encodeName(info.absolutePath()).constData()) != 0)
        qDebug() << "Could not change the current working directory";

    const QByteArray name = info.fileName().toLocal8Bit();
    if (name.size() >= maxSocketNameBytes)
        critical("Socket path is too long", path, maxSocketNameBytes);

    if (const int refused = checkSocketFile(name))
        critical("Error connecting unix socket:", refused, path);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        critical("Error creating unix socket:", kavlo::utils::errnoAsString(errno, false));

    struct sockaddr_un address
    { };
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        critical("Error connecting unix socket:", errno, path);
    if (const int refused = checkPeer(fd))
        critical("Error connecting unix socket:", refused, path);

    if (::chdir(QFile::encodeName(previous).constData()) != 0)
        qDebug() << "Could not change the current working directory";

    UnixSocketStreams streams;
    streams.in = ::fdopen(fd, "r");
    if (!streams.in)
        critical("Error oppening input unix socket:", errno, path);
    // Close-on-exec like the socket itself: kavlo2 and the applications it starts must not keep the
    // page's channel open after the host has gone.
    const int outFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    streams.out = outFd < 0 ? nullptr : ::fdopen(outFd, "w");
    if (!streams.out)
        critical("Error oppening output unix socket:", errno, path);
    return streams;
}

int runSocketRedirector()
{
    // The relay between the browser and a host started through the redirect URL comes later.
    critical("Redirector not available");
}

} // namespace nm
