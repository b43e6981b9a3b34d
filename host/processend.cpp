#include "processend.h"

#include "hostendexception.h"
#include "nmchannel.h"

#include <QMutex>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace nm {

namespace {
std::atomic<bool> g_endByException{ false };
}

void setEndByException(bool on)
{
    g_endByException.store(on);
}

bool endByException()
{
    return g_endByException.load();
}

void endProcess(int status)
{
    if (endByException())
        throw HostEndException();
    // Never released: whoever waits for the channel after this point waits for the end.
    channelLock().lock();
    if (fOut)
        std::fflush(fOut);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace nm
