#include "worker.h"

#include "critical.h"
#include "foundation/errnotext.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nm {

namespace {

// The browser must see the end of the host's output. Descriptor 1 is pointed at the null device rather
// than left free, so that nothing opened later can take its number.
void closeStandardOutput()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        ::close(STDOUT_FILENO);
        return;
    }
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

} // namespace

void Worker::run()
{
    QByteArray buffer(1048576, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            closeStandardOutput();
            return;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(STDOUT_FILENO, buffer.constData() + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                critical("write error:", kavlo::utils::errnoAsString(errno, false));
            done += written;
        }
    }
}

} // namespace nm
