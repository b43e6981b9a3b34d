/*
 * Wraps a connected socket descriptor as an IoConnection whose kernel buffer sizes cap each read
 * and each send. Reads and writes hold separate locks, so they run at once. Each checks the atomic
 * closed flag before and after its system call. close waits for both locks before releasing the
 * descriptor.
 */
#include "unixdomainsocketconnection.h"

#include "closedchannelexception.h"
#include "ioexception.h"
#include "unixexception.h"
#include "unixutils.h"

#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nm {

namespace {
int socketBufferSize(int fd, int option)
{
    int size = 0;
    socklen_t length = sizeof(size);
    // A failed call, a reply of another size or a non-positive size falls back to
    // defaultBufferSize.
    if (::getsockopt(fd, SOL_SOCKET, option, &size, &length) != 0 || length != sizeof(size) || size <= 0)
        return UnixDomainSocketConnection::defaultBufferSize;
    return size;
}
} // namespace

UnixDomainSocketConnection::UnixDomainSocketConnection(int fd) : fd(fd)
{
    if (fd < 0)
        throw std::invalid_argument("Invalid socket fd");
    readBufferSize = socketBufferSize(fd, SO_RCVBUF);
    writeBufferSize = socketBufferSize(fd, SO_SNDBUF);
}

UnixDomainSocketConnection::~UnixDomainSocketConnection()
{
    try {
        // Close errors are dropped here; only an explicit close raises them.
        close();
    } catch (...) { }
}

int UnixDomainSocketConnection::getPreferredReadBufferSize()
{
    return readBufferSize;
}

int UnixDomainSocketConnection::getPreferredlWriteBufferSize()
{
    return writeBufferSize;
}

void UnixDomainSocketConnection::write(const char *buffer, int offset, int length)
{
    QMutexLocker locker(&writeLock);
    if (closed)
        throw ClosedChannelException();
    const char *next = buffer + offset;
    int remaining = length;
    // A write of 500000 bytes with a 212992-byte buffer goes out in chunks of at most 212992. A
    // short send of 100 bytes advances by 100, and the loop sends the rest.
    do {
        const int chunk = std::min(remaining, writeBufferSize);
        const long sent = UnixUtils::sendNoSignal(fd, next, static_cast<std::size_t>(chunk));
        if (sent < 0) {
            const int error = errno;
            // A peer that closed with bytes of ours still unread gives ECONNRESET rather than EPIPE: the same end.
            if (closed || error == EPIPE || error == ECONNRESET)
                throw ClosedChannelException();
            // A signal is no failure of the channel.
            if (error == EINTR)
                continue;
            throw UnixException("Scoket write error", error);
        }
        // Another thread may have closed while send blocked.
        if (closed)
            throw ClosedChannelException();
        next += sent;
        remaining -= static_cast<int>(sent);
    } while (remaining > 0);
}

int UnixDomainSocketConnection::read(char *buffer, int offset, int length)
{
    QMutexLocker locker(&readLock);
    if (closed)
        throw ClosedChannelException();
    // May return fewer bytes than asked, so callers loop.
    const int wanted = std::min(length, readBufferSize);
    long received;
    do {
        received = ::recv(fd, buffer + offset, static_cast<std::size_t>(wanted), 0);
        // A signal is no end of the channel.
    } while (received < 0 && errno == EINTR && !closed);
    // Zero means the peer has shut down.
    if (received <= 0 || closed)
        throw ClosedChannelException();
    return static_cast<int>(received);
}

void UnixDomainSocketConnection::close()
{
    // Only the first caller proceeds; later calls, the destructor's included, return at once.
    if (closed.exchange(true))
        return;
    int error = 0;
    if (::shutdown(fd, SHUT_RDWR) != 0)
        error = errno;
    {
        // Waits until a running read or write has returned, so no call uses the descriptor after
        // it is closed.
        QMutexLocker writeLocker(&writeLock);
        QMutexLocker readLocker(&readLock);
        if (::close(fd) != 0 && error == 0)
            error = errno;
    }
    // A shutdown error is reported rather than a later close error, nested as a UnixException
    // under an IOException.
    if (error != 0) {
        try {
            throw UnixException("Socket close error", error);
        } catch (...) {
            std::throw_with_nested(IOException("Socket close error"));
        }
    }
}

bool UnixDomainSocketConnection::isClosed()
{
    return closed;
}

} // namespace nm
