#include "redirector.h"

#include "critical.h"
#include "errnotext.h"
#include "unixutils.h"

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

UnixSocketStreams openUnixSocket(const QString &path)
{
    const QString previous = QDir::currentPath();
    const QFileInfo info(path);
    // Only the file name has to fit the address, however long the folder's path is.
    if (::chdir(QFile::encodeName(info.absolutePath()).constData()) != 0)
        qDebug() << "Could not change the current working directory";

    // Refused, never cut: the path comes from a URL that any page can make.
    const QByteArray name = info.fileName().toLocal8Bit();
    if (name.size() > UnixUtils::maxSocketPathLength)
        critical("Socket path is too long", path, UnixUtils::maxSocketPathLength + 1);

    errno = 0;
    if (!UnixUtils::isOwnSocketFile(name))
        critical("Error connecting unix socket:", errno ? errno : EPERM, path);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        critical("Error creating unix socket:", kavlo::utils::errnoAsString(errno, false));

    struct sockaddr_un address
    { };
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        critical("Error connecting unix socket:", errno, path);
    if (!UnixUtils::isPeerOwnUser(fd))
        critical("Error connecting unix socket:", EPERM, path);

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
