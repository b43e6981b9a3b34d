// Round trips through the binary value stream beside a plain socket echo, in one run: the host's writer and
// reader on one end of a Unix-domain socket, a child process echoing every byte on the other. The plain echo
// moves the same number of bytes with bare send and recv calls.
#include "deserializer.h"
#include "serializer.h"
#include "unixdomainsocketconnection.h"

#include <QSemaphore>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace nm;

namespace {

// A socket whose other end a forked child echoes until it closes.
class EchoPeer
{
public:
    EchoPeer()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            std::abort();
        child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            static char buffer[262144];
            for (;;) {
                const long n = ::recv(fds[1], buffer, sizeof(buffer), 0);
                if (n <= 0)
                    ::_exit(0);
                for (long sent = 0; sent < n;) {
                    const long m = ::send(fds[1], buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                    if (m <= 0)
                        ::_exit(1);
                    sent += m;
                }
            }
        }
        ::close(fds[1]);
        fd = fds[0];
    }
    ~EchoPeer()
    {
        if (fd >= 0)
            ::close(fd);
        ::waitpid(child, nullptr, 0);
    }
    // Hands the descriptor to a connection, which closes it.
    int release()
    {
        const int owned = fd;
        fd = -1;
        return owned;
    }

    int fd = -1;
    pid_t child = -1;
};

void sendAll(int fd, const char *data, qsizetype size)
{
    for (qsizetype sent = 0; sent < size;) {
        const long n = ::send(fd, data + sent, static_cast<std::size_t>(size - sent), MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        sent += n;
    }
}

void receiveAll(int fd, char *data, qsizetype size)
{
    for (qsizetype got = 0; got < size;) {
        const long n = ::recv(fd, data + got, static_cast<std::size_t>(size - got), 0);
        if (n <= 0)
            std::abort();
        got += n;
    }
}

QByteArray payload(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 31 + (i >> 8));
    return data;
}

constexpr qsizetype kMiB = 1048576;

// Plain echo of `range(0)` bytes, writer and reader on one thread.
void plainEchoSmall(benchmark::State &state)
{
    EchoPeer peer;
    QByteArray out = payload(state.range(0));
    QByteArray in(out.size(), '\0');
    for (auto _ : state) {
        sendAll(peer.fd, out.constData(), out.size());
        receiveAll(peer.fd, in.data(), in.size());
    }
    state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(plainEchoSmall)->Arg(5)->Arg(15);

void discardMessage(const QJsonObject &message)
{
    benchmark::DoNotOptimize(message);
}

void noReply(const QString &, int, const QString &)
{ }

// Values written, echoed and read back into the page's JSON message, one at a time on one thread.
template <typename Write> void valueStreamRoundTrips(benchmark::State &state, qsizetype bytesOnWire, Write write)
{
    EchoPeer peer;
    UnixDomainSocketConnection connection(peer.release());
    Serializer writer(&connection);
    Deserializer reader(&connection, 1, 1, discardMessage, noReply);
    for (auto _ : state) {
        write(writer);
        writer.flush();
        reader.deserialize();
    }
    state.SetBytesProcessed(state.iterations() * bytesOnWire);
}

// One integer: 5 bytes on the wire.
void valueStreamInteger(benchmark::State &state)
{
    valueStreamRoundTrips(state, 5, [](Serializer &writer) { writer.serializeInteger(42); });
}
BENCHMARK(valueStreamInteger);

// A five-unit string: 15 bytes on the wire.
void valueStreamShortString(benchmark::State &state)
{
    const QString text = QStringLiteral("hello");
    valueStreamRoundTrips(state, 15, [&](Serializer &writer) { writer.serializeStringUtf16Chunk(text, 5); });
}
BENCHMARK(valueStreamShortString);

// 1 MiB each way; a reader thread takes the echo while the writer still sends.
void plainEcho1MiB(benchmark::State &state)
{
    EchoPeer peer;
    const QByteArray out = payload(kMiB);
    QByteArray in(kMiB, '\0');
    QSemaphore toRead;
    QSemaphore done;
    std::thread reader([&] {
        for (;;) {
            toRead.acquire();
            if (in.isEmpty())
                return;
            receiveAll(peer.fd, in.data(), kMiB);
            done.release();
        }
    });
    for (auto _ : state) {
        toRead.release();
        sendAll(peer.fd, out.constData(), out.size());
        done.acquire();
    }
    in.clear();
    toRead.release();
    reader.join();
    state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(plainEcho1MiB)->UseRealTime();

// A 1 MiB byte array as the page sends it (Base64) through the writer, echoed, and read by the reader thread
// into the page's Base64 chunks.
void valueStream1MiB(benchmark::State &state)
{
    EchoPeer peer;
    UnixDomainSocketConnection connection(peer.release());
    const QString base64 = QString::fromLatin1(payload(kMiB).toBase64());
    QSemaphore done;
    Serializer writer(&connection);
    Deserializer reader(
            &connection, 1, 1,
            [&](const QJsonObject &message) {
                if (message.contains(QStringLiteral("end")))
                    done.release();
            },
            [&](const QString &, int, const QString &) { done.release(); });
    reader.start();
    writer.serializeInteger(1);
    writer.flush();
    done.acquire();
    for (auto _ : state) {
        writer.serializeByteArrayBase64Chunk(base64, static_cast<int>(kMiB));
        writer.flush();
        done.acquire();
    }
    connection.close();
    reader.wait();
    state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(valueStream1MiB)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
