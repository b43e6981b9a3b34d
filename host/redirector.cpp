#include "redirector.h"

#include "critical.h"
#include "desktopopener.h"
#include "foundation/errnotext.h"
#include "unixutils.h"
#include "worker.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nm {

namespace {

// Waits for the host's connection: the accepted descriptor, or -1 when the browser ended standard input
// first. Connections of other users are dropped and the wait goes on; when no host has come in time the
// redirector ends, so that a browser never keeps a process that the desktop did not answer.
int acceptHost(int listener, const QByteArray &name, int hostWaitMs)
{
    const QDeadlineTimer deadline(hostWaitMs);
    for (;;) {
        // Asking for no input events on standard input: only its end (or an error) wakes the wait, so
        // early frames of the browser stay unread for the host.
        pollfd waits[2] = { { listener, POLLIN, 0 }, { STDIN_FILENO, POLLRDHUP, 0 } };
        const int ready = ::poll(waits, 2, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            const int error = errno;
            ::unlink(name.constData());
            critical("Error accepting unix socket:", kavlo::utils::errnoAsString(error, false));
        }
        if (ready == 0) {
            ::unlink(name.constData());
            critical("No host connected");
        }
        if (waits[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))
            return -1;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            const int error = errno;
            ::unlink(name.constData());
            critical("Error accepting unix socket:", kavlo::utils::errnoAsString(error, false));
        }
        if (UnixUtils::isPeerOwnUser(connection))
            return connection;
        qWarning() << "Dropped a connection of another user";
        ::close(connection);
    }
}

} // namespace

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

QString redirectUrl(const QString &socketPath)
{
    const QByteArray fragment = "arg=" + QUrl::toPercentEncoding(QStringLiteral("--unix"))
            + "&arg=" + QUrl::toPercentEncoding(socketPath, "/");
    return QStringLiteral("orvena-kavlo2:sk.orvena.velto2.nm#") + QString::fromLatin1(fragment);
}

int runSocketRedirector(int hostWaitMs)
{
    QDir::setCurrent(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    const QString fileName = QUuid::createUuid().toString(QUuid::WithBraces) + QLatin1String(".unix");
    const QByteArray name = QByteArrayLiteral("./") + fileName.toLocal8Bit();
    if (name.size() > UnixUtils::maxSocketPathLength)
        critical("Socket path is too long", name, UnixUtils::maxSocketPathLength + 1);

    struct sockaddr_un address
    { };
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        critical("Error creating unix socket:", kavlo::utils::errnoAsString(errno, false));
    // Only this user may connect. The umask is the process's, but no other thread runs yet.
    const mode_t previousMask = ::umask(077);
    const int bound = ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0)
        critical("Error binding unix socket:", kavlo::utils::errnoAsString(bindError, false));
    // From here every way out removes the socket file: nobody else would.
    if (::listen(listener, 1) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        critical("Error listening unix socket:", kavlo::utils::errnoAsString(error, false));
    }

    if (!DesktopOpener::open(redirectUrl(QDir::current().absoluteFilePath(fileName)))) {
        ::unlink(name.constData());
        critical("Desktop open failed");
    }

    const int connection = acceptHost(listener, name, hostWaitMs);
    ::close(listener);
    ::unlink(name.constData());
    if (connection < 0)
        return 0;

    (new Worker(connection))->start(QThread::InheritPriority);

    QByteArray buffer(1048576, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const long sent = UnixUtils::sendNoSignal(connection, buffer.constData() + done, size_t(got - done));
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                critical("write errort:", kavlo::utils::errnoAsString(errno, false));
            done += sent;
        }
    }
}

} // namespace nm
