#include "outputdrain.h"

#include "unixexception.h"

#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace nm {

namespace {
// How long one look at the pipe lasts before the host asks whether kavlo2 is still running.
constexpr int processCheckIntervalMs = 10;
} // namespace

OutputDrain::OutputDrain()
{
    // Close-on-exec: only the started process gets the write end, and as its standard output.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw UnixException(errno);
    readFd = fds[0];
    writeFd = fds[1];
}

OutputDrain::~OutputDrain()
{
    closeWriteEnd();
    if (readFd >= 0)
        ::close(readFd);
}

void OutputDrain::attach(QProcess &process)
{
    // QProcess itself points the output at the null device; in the child, after that, the pipe takes its place.
    process.setStandardOutputFile(QProcess::nullDevice());
    const int fd = writeFd;
    process.setChildProcessModifier([fd] { ::dup2(fd, STDOUT_FILENO); });
}

void OutputDrain::closeWriteEnd()
{
    if (writeFd >= 0)
        ::close(writeFd);
    writeFd = -1;
}

bool OutputDrain::waitForReadyByte(QProcess &process)
{
    for (;;) {
        pollfd entry{ readFd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, processCheckIntervalMs);
        if (ready < 0 && errno != EINTR)
            throw UnixException(errno);
        if (ready > 0) {
            char byte;
            const ssize_t got = ::read(readFd, &byte, 1);
            if (got == 1)
                return true;
            if (got == 0)
                return false;
            if (errno != EINTR && errno != EAGAIN)
                throw UnixException(errno);
            continue;
        }
        // The application may hold the pipe open after kavlo2 has gone without a byte.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(1))
            return false;
    }
}

void OutputDrain::startDraining()
{
    const int fd = readFd;
    readFd = -1;
    std::thread([fd] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && errno == EINTR))
                continue;
            break;
        }
        ::close(fd);
    }).detach();
}

} // namespace nm
