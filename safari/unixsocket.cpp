/*
 * Wraps one Unix stream socket descriptor in an atomic integer that becomes -1 once closed. Every
 * operation reloads the descriptor on each attempt. Failures are reported as SocketError, which
 * carries a code, the errno value and a text with the system's message. shutdown wakes calls
 * blocked on other threads. close shuts the socket down, then takes the write lock and the state
 * lock before it marks the descriptor closed and releases it.
 */
#include "unixsocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velto2sf {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

SocketError failure(SocketError::Code code, const QString &what, int error)
{
    // The text reads "what: system message", for example "Cannot receive from the Unix socket: "
    // followed by strerror's text.
    return SocketError(code, error, QStringLiteral("%1: %2").arg(what, systemText(error)));
}

} // namespace

SocketError::SocketError(Code code, int systemError, const QString &description)
    : std::runtime_error(description.toStdString()), m_code(code), m_systemError(systemError)
{ }

std::shared_ptr<UnixSocket> UnixSocket::create()
{
    // SOCK_CLOEXEC keeps the descriptor out of any process the extension starts, such as the URL
    // opener.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw failure(SocketError::Code::Create, QStringLiteral("Cannot create a Unix socket"), errno);
    return std::shared_ptr<UnixSocket>(new UnixSocket(fd));
}

UnixSocket::UnixSocket(int fd) : m_fd(fd)
{ }

UnixSocket::~UnixSocket()
{
    close();
}

void UnixSocket::listen(const QByteArray &path, int backlog)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for a terminating zero byte; address was zero-filled, so copying size
    // bytes leaves it terminated.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        throw SocketError(SocketError::Code::PathTooLong, ENAMETOOLONG,
                QStringLiteral("Socket path is too long: %1").arg(QString::fromLocal8Bit(path)));
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = m_fd.load();
    if (fd < 0)
        throw SocketError(SocketError::Code::BadDescriptor, EBADF, QStringLiteral("The socket is closed"));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        throw failure(SocketError::Code::Listen,
                QStringLiteral("Cannot bind the Unix socket %1").arg(QString::fromLocal8Bit(path)), errno);
    if (::listen(fd, backlog) != 0)
        throw failure(SocketError::Code::Listen,
                QStringLiteral("Cannot listen on the Unix socket %1").arg(QString::fromLocal8Bit(path)), errno);
}

std::shared_ptr<UnixSocket> UnixSocket::accept(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so after an interrupted or empty wait, poll waits only for the
    // time still left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = m_fd.load();
        if (fd < 0)
            throw SocketError(SocketError::Code::BadDescriptor, EBADF, QStringLiteral("The socket is closed"));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A timeoutMs of zero or less returns none at once, without polling.
        if (left <= 0)
            return {};
        pollfd waitFor{ fd, POLLIN, 0 };
        const int ready = ::poll(&waitFor, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw failure(SocketError::Code::Accept, QStringLiteral("Cannot wait for a connection"), errno);
        // The poll timed out; the next pass finds the deadline passed and returns none.
        if (ready == 0)
            continue;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            return std::shared_ptr<UnixSocket>(new UnixSocket(client));
        // A signal, a client already taken, or a client gone before accept leaves the listener
        // usable, so the wait resumes.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
            continue;
        // A listening socket that another thread shut down gives EINVAL on Linux.
        throw failure(errno == EINVAL ? SocketError::Code::Shutdown : SocketError::Code::Accept,
                QStringLiteral("Cannot accept a connection"), errno);
    }
}

uid_t UnixSocket::peerUid() const
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // If the credentials cannot be read, the maximum uid_t, with all bits set, is returned instead
    // of an exception.
    if (::getsockopt(m_fd.load(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return uid_t(-1);
    return credentials.uid;
}

qint64 UnixSocket::receive(QByteArray &buffer)
{
    const qsizetype used = buffer.size();
    // The room is at least 64 KiB, or more when the buffer already has spare capacity. An empty
    // buffer grows to 65536 bytes for the recv, and receiving 100 bytes leaves its size at 100.
    const qsizetype room = std::max<qsizetype>(65536, buffer.capacity() - used);
    buffer.resize(used + room);
    for (;;) {
        const int fd = m_fd.load();
        if (fd < 0) {
            buffer.resize(used);
            throw SocketError(SocketError::Code::BadDescriptor, EBADF, QStringLiteral("The socket is closed"));
        }
        const ssize_t count = ::recv(fd, buffer.data() + used, size_t(room), 0);
        if (count < 0 && errno == EINTR)
            continue;
        // errno is saved before resize, which may allocate or free memory and change it.
        const int error = errno;
        // The buffer shrinks back to the bytes it really holds, also on failure, so callers never
        // see unread space.
        buffer.resize(used + std::max<ssize_t>(count, 0));
        if (count < 0)
            throw failure(error == EBADF ? SocketError::Code::BadDescriptor : SocketError::Code::ReceiveFailed,
                    QStringLiteral("Cannot receive from the Unix socket"), error);
        // Zero means the peer closed its end in an orderly way.
        return count;
    }
}

void UnixSocket::write(QByteArrayView bytes)
{
    const char *next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const int fd = m_fd.load();
        if (fd < 0)
            throw SocketError(SocketError::Code::BadDescriptor, EBADF, QStringLiteral("The socket is closed"));
        // MSG_NOSIGNAL: a host that went away gives EPIPE, never a signal that would end the extension.
        const ssize_t count = ::send(fd, next, size_t(left), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        // A send that moves no bytes counts as a failure, reported with EIO.
        if (count <= 0)
            throw failure(errno == EBADF ? SocketError::Code::BadDescriptor : SocketError::Code::Write,
                    QStringLiteral("Cannot write to the Unix socket"), count < 0 ? errno : EIO);
        // After a partial send, the pointer advances and the loop sends the rest.
        next += count;
        left -= count;
    }
}

void UnixSocket::shutdown()
{
    // The state lock keeps close from closing the descriptor between this load and the shutdown.
    std::lock_guard state(m_stateMutex);
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void UnixSocket::close()
{
    // A second close does nothing.
    if (m_fd.load() < 0)
        return;
    // A writer blocked on a full socket wakes from the shutdown; holding the write lock afterwards means no
    // writer can still be using the descriptor once it is closed and its number reused.
    shutdown();
    std::lock_guard writes(m_writeMutex);
    std::lock_guard state(m_stateMutex);
    // The descriptor is marked closed before ::close, so any operation that reloads it gets -1 and
    // fails with BadDescriptor.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

} // namespace velto2sf
