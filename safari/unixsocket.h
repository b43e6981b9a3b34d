#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/types.h>

namespace velto2sf {

// A failure of the socket layer. The relay tells its two expected ends apart by the code: a descriptor that was
// already closed, and a receive that failed; everything else is unexpected.
class SocketError : public std::runtime_error
{
public:
    enum class Code { BadDescriptor, ReceiveFailed, Create, Listen, Accept, Write, PathTooLong, Shutdown };

    SocketError(Code code, int systemError, const QString &description);

    Code code() const { return m_code; }
    int systemError() const { return m_systemError; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    Code m_code;
    int m_systemError;
};

// A Unix-domain stream socket, listening or connected. Only the owning thread accepts, receives and closes;
// any thread may write (one frame at a time under lockWrites) or shut the socket down, which wakes a blocked
// accept or receive: on Linux a close from another thread wakes neither.
class UnixSocket
{
public:
    static std::shared_ptr<UnixSocket> create();
    ~UnixSocket();
    UnixSocket(const UnixSocket &) = delete;
    UnixSocket &operator=(const UnixSocket &) = delete;

    // Binds to path (relative to the working folder) and listens with the given backlog.
    void listen(const QByteArray &path, int backlog);
    // Waits at most timeoutMs for one client; none when the time ran out.
    std::shared_ptr<UnixSocket> accept(int timeoutMs);
    // User id of the connected peer.
    uid_t peerUid() const;
    // Appends what has arrived to buffer, growing it as needed; the count, 0 when the peer has closed.
    qint64 receive(QByteArray &buffer);
    // Writes all bytes; callers that write a frame in several parts hold lockWrites around them.
    void write(QByteArrayView bytes);
    std::unique_lock<std::mutex> lockWrites() { return std::unique_lock(m_writeMutex); }

    void shutdown();
    void close();
    bool isOpen() const { return m_fd.load() >= 0; }

private:
    explicit UnixSocket(int fd);

    std::atomic<int> m_fd;
    std::mutex m_writeMutex;
    std::mutex m_stateMutex;
};

} // namespace velto2sf
