// libFuzzer entry: arbitrary bytes from the host into the Safari extension's relay, the accept thread that cuts
// length-prefixed frames out of what it receives and dispatches them to the page. The first byte of the input
// is the size of the pieces the host writes (0: all in one write); the rest is the host's byte stream. Each
// piece is written only once the extension has read the one before, so a piece is one receive and frames split
// over receives or several frames in one receive are both reached. Every input must end the connection with one
// "openResp", "resp" messages of its own number and exactly one "closeResp", and leave no thread behind.
#include "acceptthread.h"
#include "connectiontable.h"
#include "fakepage.h"
#include "workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace velto2sf;

namespace {

constexpr qint64 conn = 7;
constexpr int boundMs = 10000;
const QString typeKey = QStringLiteral("$orvena.velto2.Msg");

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_sfrelay: %s\n", what);
    std::abort();
}

// Plays the system's opener: the "host" connects to the socket the redirect URL names at once, and the fuzzer
// writes through that connection.
class HostWorkspace : public Workspace
{
public:
    void openUrl(const QUrl &url, std::function<void(std::optional<QString> error)> completion) override
    {
        const QString path = QUrlQuery(url.fragment(QUrl::FullyEncoded))
                                     .allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded)
                                     .value(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
            fail("cannot make the host's socket");
        std::memcpy(address.sun_path, name.constData(), name.size());
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            fail("cannot connect to the rendezvous socket");
        {
            std::lock_guard lock(m_mutex);
            m_fd = fd;
        }
        m_connected.notify_all();
        completion(std::nullopt);
    }

    // The host's end of the connection, once the extension has opened the URL; -1 after the bound.
    int takeConnection()
    {
        std::unique_lock lock(m_mutex);
        m_connected.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return m_fd >= 0; });
        return std::exchange(m_fd, -1);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_connected;
    int m_fd = -1;
};

HostWorkspace *workspace = nullptr;

// Once per process: the corpus replay has no LLVMFuzzerInitialize.
void prepare()
{
    // The extension works in its container's folder: "./tmp" for its sockets, no "./log", so it logs nothing.
    static QByteArray container = QDir::tempPath().toLocal8Bit() + "/velto2sf-fuzz-XXXXXX";
    if (!::mkdtemp(container.data()) || ::chdir(container.constData()) != 0)
        fail("cannot make the container folder");
    static int argc = 1;
    static char name[] = "fuzz_sfrelay";
    static char *argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
    workspace = new HostWorkspace;
    Workspace::setShared(workspace);
}

// Waits until the extension has read everything written so far, or has closed its end.
void waitUntilRead(int fd)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int unread = 0;
        if (::ioctl(fd, SIOCOUTQ, &unread) != 0 || unread == 0)
            return;
        if (timer.elapsed() > boundMs)
            fail("the relay stopped reading");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool prepared = (prepare(), true);
    Q_UNUSED(prepared);
    const qsizetype pieceSize = size ? data[0] : 0;
    const QByteArrayView stream = size ? QByteArrayView(data + 1, qsizetype(size - 1)) : QByteArrayView();

    auto page = std::make_shared<FakePage>();
    Thread::start(std::make_shared<AcceptThread>(conn, page));
    const int host = workspace->takeConnection();
    if (host < 0)
        fail("the extension never opened the redirect URL");
    for (qsizetype offset = 0; offset < stream.size();) {
        const qsizetype count = pieceSize ? std::min(pieceSize, stream.size() - offset) : stream.size();
        if (::send(host, stream.data() + offset, size_t(count), MSG_NOSIGNAL) != count)
            break; // the extension ended the connection
        offset += count;
        waitUntilRead(host);
    }
    ::shutdown(host, SHUT_WR);

    // The page's "closeResp" comes through the main queue: run it until then.
    QElapsedTimer timer;
    timer.start();
    QList<QJsonObject> messages;
    const auto closed = [&messages] {
        return !messages.isEmpty() && messages.last().value(typeKey) == QStringLiteral("closeResp");
    };
    while (!closed()) {
        if (timer.elapsed() > boundMs)
            fail("no closeResp");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        messages = page->messagesOf(conn);
    }
    if (!Thread::waitUntilNoneRunning(boundMs))
        fail("the accept thread did not end");
    QCoreApplication::processEvents();
    ::close(host);

    messages = page->messagesOf(conn);
    int opened = 0;
    int closes = 0;
    for (const QJsonObject &message : messages) {
        const QString type = message.value(typeKey).toString();
        opened += type == QStringLiteral("openResp");
        closes += type == QStringLiteral("closeResp");
        if (type != QStringLiteral("openResp") && type != QStringLiteral("closeResp") && type != QStringLiteral("resp"))
            fail("a message of another type reached the page");
    }
    if (opened != 1 || closes != 1 || messages.size() != page->messages().size())
        fail("the page did not get one openResp and one closeResp for its connection");
    if (!ConnectionTable::connections().isEmpty())
        fail("the ended connection is still in the table");
    return 0;
}
