#pragma once

#include "ioconnection.h"

#include <QRecursiveMutex>
#include <atomic>

namespace nm {

// A connected Unix-domain stream socket. The host's main thread writes while the value-stream reader thread
// reads; either may close. Failures are raised: ClosedChannelException for the end of the channel,
// UnixException for other system errors.
class UnixDomainSocketConnection : public IoConnection
{
public:
    // Used when the socket does not tell its buffer sizes.
    static constexpr int defaultBufferSize = 212992;

    // Takes ownership of a connected descriptor; a negative one raises std::invalid_argument.
    explicit UnixDomainSocketConnection(int fd);
    ~UnixDomainSocketConnection() override;
    UnixDomainSocketConnection(const UnixDomainSocketConnection &) = delete;
    UnixDomainSocketConnection &operator=(const UnixDomainSocketConnection &) = delete;

    int getPreferredReadBufferSize() override;
    int getPreferredlWriteBufferSize() override;
    void write(const char *buffer, int offset, int length) override;
    int read(char *buffer, int offset, int length) override;
    // Final. Shuts the socket down before taking any lock, so that a reader blocked in another thread wakes.
    void close() override;
    bool isClosed() override;

private:
    int fd;
    int readBufferSize;
    int writeBufferSize;
    std::atomic<bool> closed{ false };
    QRecursiveMutex readLock;
    QRecursiveMutex writeLock;
};

} // namespace nm
