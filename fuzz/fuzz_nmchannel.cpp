// libFuzzer entry: arbitrary bytes from the page side into the host's frame reader, receive loop and
// message dispatch. Every end of the host becomes a return to the fuzzer, so only real faults (crashes,
// sanitizer findings, hangs) stop it.
#include "hostendexception.h"
#include "logger.h"
#include "nmchannel.h"
#include "processend.h"

#include <QByteArray>
#include <QDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Once per process: the corpus replay has no LLVMFuzzerInitialize.
void prepare()
{
    // The log folder is looked for under HOME: keep the fuzzer away from the real one.
    static QByteArray home = QDir::tempPath().toLocal8Bit() + "/velto2nm-fuzz-XXXXXX";
    if (!::mkdtemp(home.data()))
        std::abort();
    ::setenv("HOME", home.constData(), 1);

    nm::setEndByException(true);
    nm::Logger::installMessageHandler();
    nm::fOut = std::fopen("/dev/null", "w");
    if (!nm::fOut)
        std::abort();
    // Log lines go to the channel too, as in host mode.
    nm::connected.store(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool prepared = (prepare(), true);
    Q_UNUSED(prepared);
    FILE *in = size ? ::fmemopen(const_cast<uint8_t *>(data), size, "r") : std::fopen("/dev/null", "r");
    if (!in)
        std::abort();
    nm::fIn = in;
    try {
        nm::run();
    } catch (const nm::HostEndException &) { }
    std::fclose(in);
    return 0;
}
