#include "outputdrain.h"

#include "unixexception.h"

#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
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
    // The reading end goes to a process of its own that outlives the host: ending the host must not turn the
    // application's next write to its standard output into death by the broken-pipe signal. Forked twice, so
    // that the drainer is nobody's child here; the host waits only for the short-lived middle one. A process
    // with threads may call only async-signal-safe functions in its forked child.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (::dup2(fd, STDIN_FILENO) < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0
                || ::dup2(null, STDERR_FILENO) < 0)
            ::_exit(1);
        // Nothing of the host stays open in the drainer: the page's and the application's sockets among them.
        ::close_range(3, ~0U, 0);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && errno == EINTR))
                continue;
            ::_exit(0);
        }
    }
    if (middle > 0) {
        ::close(fd);
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) { }
        return;
    }
    // No process to be had: the host drains as long as it lives.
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
