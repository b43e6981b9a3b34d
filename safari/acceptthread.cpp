/*
 * Runs one page's connection to a host on a thread of its own. run prepares ./tmp, binds a
 * uniquely named Unix socket, opens the redirect URL carrying that socket's absolute path and
 * waits for a host of the same user to connect. It then unlinks the socket file, has the main
 * queue enter the connection into the table and send "openResp", and relays length-prefixed JSON
 * frames to the page as "resp". main wraps run, turning a failure into a "closeResp" unless a
 * failed start already produced one. The open's completion can arrive on another thread, so
 * m_startMutex and settle decide which side reports a failed start.
 */
#include "acceptthread.h"

#include "connectiontable.h"
#include "extensionlog.h"
#include "mainqueue.h"
#include "myerror.h"
#include "safariextensionhandler.h"
#include "workspace.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace velto2sf {

namespace {

// Marks the kind of every object this file dispatches to the page: "resp", "openResp" or
// "closeResp".
const QString typeKey = QStringLiteral("$orvena.velto2.Msg");
const char socketFolder[] = "tmp";

// Atomic because the setter and the accept threads, each reading it once when its wait begins, may
// run on different threads; one value serves all connections.
std::atomic<int> acceptTimeoutMs{ 60000 };

class ConnectionFailure : public std::runtime_error
{
public:
    explicit ConnectionFailure(const QString &text) : std::runtime_error(text.toStdString()) { }
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The rendezvous socket is created with the process's umask, which a multi-threaded process cannot change
// safely; the folder keeps everyone else away from it, so it must be this user's and closed to others.
std::optional<QString> prepareSocketFolder()
{
    // EEXIST is accepted because an existing entry is checked below; the umask can only narrow the
    // 0700 mode, never widen it.
    if (::mkdir(socketFolder, 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot create the socket folder ./tmp: %1").arg(systemText(errno));
    struct stat status
    { };
    // lstat, not stat: a symbolic link named tmp is not followed, so it fails the folder test
    // below instead of lending its target.
    if (::lstat(socketFolder, &status) != 0)
        return QStringLiteral("Cannot read the socket folder ./tmp: %1").arg(systemText(errno));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("The socket folder ./tmp is not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("The socket folder ./tmp belongs to another user");
    // Only a folder with a group or other bit set is changed: mode 0755 gives 0755 & 077 = 055, so
    // it is reset to 0700, while 0700 is left as it is.
    if ((status.st_mode & 077) != 0 && ::chmod(socketFolder, 0700) != 0)
        return QStringLiteral("Cannot close the socket folder ./tmp to other users: %1").arg(systemText(errno));
    return std::nullopt;
}

QUrl redirectUrl(const QString &socketPath)
{
    const auto encoded = [](const QString &value) { return QUrl::toPercentEncoding(value, "/"); };
    // Everything but unreserved characters and "/" is percent-encoded, so "&", "#" or "%" in the
    // path cannot split the fragment: "/a b/tmp/X.unix" becomes
    // "arg=--unix&arg=/a%20b/tmp/X.unix".
    const QByteArray fragment = "arg=" + encoded(QStringLiteral("--unix")) + "&arg=" + encoded(socketPath);
    return QUrl::fromEncoded("orvena-kavlo2:sk.orvena.velto2.nm#" + fragment, QUrl::StrictMode);
}

} // namespace

// Reserved at 1 MiB so ordinary frames fill the buffer without reallocating; larger ones still
// grow it.
AcceptThread::AcceptThread(qint64 conn, std::shared_ptr<SafariPage> page) : m_conn(conn), m_page(std::move(page))
{
    m_buffer.reserve(1048576);
}

AcceptThread::~AcceptThread() = default;

// Applies to each connection whose run reads it afterwards; a wait already under way keeps its
// deadline.
void AcceptThread::setAcceptTimeout(int milliseconds)
{
    acceptTimeoutMs.store(milliseconds);
}

int AcceptThread::acceptTimeout()
{
    return acceptTimeoutMs.load();
}

// A folder that cannot be used is logged and returned; a folder that cannot be listed only means
// nothing is removed.
std::optional<QString> AcceptThread::cleanTemp()
{
    if (std::optional<QString> problem = prepareSocketFolder()) {
        ExtensionLog::writeLog(QStringLiteral("cleanTemp err: ") + *problem);
        return problem;
    }
    // A socket is removed only when last modified more than staleSocketSeconds ago: one modified
    // 86399 s ago stays.
    const time_t cutOff = ::time(nullptr) - staleSocketSeconds;
    const uid_t self = ::geteuid();
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator walk(socketFolder, error);
    if (error)
        return std::nullopt;
    // Anything that is not one of our own socket files is left where it is; the walk goes on past it. The age
    // is the modification time: a Linux file system need not record when a file was created.
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error)
            break;
        const fs::path &entry = walk->path();
        if (!entry.filename().string().ends_with(".unix"))
            continue;
        struct stat status
        { };
        // lstat keeps a link named *.unix from being followed; entries that are not sockets, or
        // belong to another user, are skipped.
        if (::lstat(entry.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != self)
            continue;
        if (status.st_mtime < cutOff)
            ::unlink(entry.c_str());
    }
    return std::nullopt;
}

// A normal return or any std::exception from run reaches the same cleanup below, so the listener,
// the socket file and the connection are released either way.
void AcceptThread::main()
{
    try {
        run();
    } catch (const std::exception &failure) {
        const auto *socketError = dynamic_cast<const SocketError *>(&failure);
        // settle comes first: after it, a late start failure is no longer reported, so only one of
        // the two paths sends a closeResp. MyError comes from receive when the socket yields no
        // more bytes; it and the listed socket errors end the connection without a log line.
        if (settle()) {
            // The failed start has given the connection its only "closeResp".
        } else if (dynamic_cast<const MyError *>(&failure)
                || (socketError
                        && (socketError->code() == SocketError::Code::BadDescriptor
                                || socketError->code() == SocketError::Code::ReceiveFailed))) {
            // The extension's own reason for closing, if it closed the connection.
            sendClose(m_connection ? m_connection->closeError() : std::nullopt);
        } else {
            // Any other failure is logged, and its text is what the page receives as the close
            // error.
            const QString description = QString::fromUtf8(failure.what());
            ExtensionLog::writeLog(QStringLiteral("err: ") + description);
            sendClose(description);
        }
    }
    // Settling again covers a normal return from run, so a start failure reported after it
    // schedules nothing.
    settle();
    if (m_listener)
        m_listener->close();
    // Empty when run failed before binding; already removed once a host was accepted.
    if (!m_socketPath.isEmpty() && !m_socketFileRemoved)
        ::unlink(m_socketPath.constData());
    if (m_connection) {
        m_connection->writer().stop();
        m_connection->socket().close();
    }
}

void AcceptThread::run()
{
    if (std::optional<QString> problem = cleanTemp())
        throw ConnectionFailure(*problem);

    // A fresh uppercase UUID keeps the sockets of concurrent connections apart, and the ".unix"
    // suffix is what cleanTemp looks for.
    const QString path = QStringLiteral("./tmp/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral(".unix");
    // The host connects by the socket's file name from inside its folder, so a deep container still works; only
    // the relative path is bound here.
    const QString absolutePath = QDir::currentPath() + u'/' + path;

    m_listener = UnixSocket::create();
    m_socketPath = path.toLocal8Bit();
    // A backlog of one: only the host this connection started is expected.
    m_listener->listen(m_socketPath, 1);

    // The completion holds only a weak reference, so it neither keeps this object alive nor
    // reports to one that is gone.
    std::weak_ptr<AcceptThread> self = weak_from_this();
    Workspace::shared().openUrl(redirectUrl(absolutePath), [self](std::optional<QString> error) {
        if (const std::shared_ptr<AcceptThread> thread = self.lock())
            thread->onHostLaunched(error);
    });

    using Clock = std::chrono::steady_clock;
    const int timeoutMs = acceptTimeout();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::shared_ptr<UnixSocket> host;
    // The remaining time is recomputed for each accept, so refused peers do not extend the wait:
    // with 60000 ms and a refusal after 20 s, the next accept gets about 40000 ms. A null result
    // ends the wait as a failure, which main reports unless a failed start already was.
    while (!host) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        host = m_listener->accept(int(std::max<qint64>(left, 0)));
        if (!host)
            throw ConnectionFailure(QStringLiteral("No host connected within %1 ms").arg(timeoutMs));
        // A peer of another user is refused, and the wait goes on for the rightful host.
        if (host->peerUid() != ::geteuid()) {
            ExtensionLog::writeLog(
                    QStringLiteral("err: Refused a host connection from user id %1").arg(qint64(host->peerUid())));
            host.reset();
        }
    }
    // A start failure that was already reported wins; the accepted host is dropped without a
    // second closeResp.
    if (settle())
        return;

    // With the listener closed and the file unlinked, no second process can connect;
    // m_socketFileRemoved stops main from unlinking the path again.
    m_listener->close();
    if (::unlink(m_socketPath.constData()) != 0)
        throw ConnectionFailure(QStringLiteral("Cannot remove the socket file %1: %2").arg(path, systemText(errno)));
    m_socketFileRemoved = true;

    // Table entries change only on the main queue, so the connection is published there; the
    // captured shared pointer keeps this object alive until then.
    m_connection = std::make_shared<HostConnection>(std::move(host));
    std::shared_ptr<AcceptThread> thread = shared_from_this();
    MainQueue::async([thread] { thread->reportOpened(); });

    for (;;) {
        // Each frame is a 4-byte length in this machine's byte order, followed by that many bytes
        // of JSON; on a little-endian machine 02 00 00 00 followed by {} is one frame holding an
        // empty object.
        while (m_buffer.size() - m_consumed >= 4) {
            qint32 length = 0;
            std::memcpy(&length, m_buffer.constData() + m_consumed, sizeof length);
            m_consumed += sizeof length;
            // Negative lengths are refused; the largest accepted is 2147483647, and even that is
            // claimed only as bytes arrive.
            if (length < 0)
                throw ConnectionFailure(QStringLiteral("The host sent a negative frame length: %1").arg(length));
            const QByteArray payload = readBytes(length);
            QJsonParseError parseError{};
            const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
            if (parseError.error != QJsonParseError::NoError)
                throw ConnectionFailure(QStringLiteral("The host sent a frame that is not JSON: %1 at offset %2")
                                                .arg(parseError.errorString())
                                                .arg(parseError.offset));
            if (!document.isObject())
                throw ConnectionFailure(QStringLiteral("The host sent a frame that is not a JSON object"));
            QJsonObject message = document.object();
            // insert overwrites any "conn" or type key the host sent, so the page sees this
            // connection's number and "resp".
            message.insert(QStringLiteral("conn"), m_conn);
            message.insert(typeKey, QStringLiteral("resp"));
            // Once replaced, the relay stops quietly: run returns normally, and main sends no
            // closeResp for the older connection.
            if (m_connection->isReplaced())
                return;
            SafariExtensionHandler::dispatchToPage(*m_page, message);
        }
        receive();
    }
}

void AcceptThread::receive()
{
    // Relayed bytes leave the buffer once per receive, so a burst of small frames costs no repeated moves.
    if (m_consumed > 0) {
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
    // Zero or fewer bytes ends the relay with MyError, which main treats as the extension's own
    // close.
    if (m_connection->socket().receive(m_buffer) <= 0)
        throw MyError(MyError::Kind::ConectionClosed, QStringLiteral("Conection closed"));
}

// Blocks until count unread bytes are buffered, then copies them out and moves m_consumed past
// them.
QByteArray AcceptThread::readBytes(qsizetype count)
{
    // The buffer grows with the bytes that arrive, never ahead of them: a length that the host merely announces
    // (up to 2 GiB) claims no memory.
    while (m_buffer.size() - m_consumed < count)
        receive();
    const QByteArray bytes = m_buffer.mid(m_consumed, count);
    m_consumed += count;
    return bytes;
}

// m_connection is still null when run failed before accepting, so that closeResp touches no table
// entry.
void AcceptThread::sendClose(const std::optional<QString> &error)
{
    scheduleClosed(m_connection, error);
}

// The closeResp is sent from the main queue, where table entries change; the captured shared
// pointer keeps this object alive until it runs.
void AcceptThread::scheduleClosed(const PHostConnection &connection, const std::optional<QString> &error)
{
    std::shared_ptr<AcceptThread> thread = shared_from_this();
    MainQueue::async([thread, connection, error] { thread->reportClosed(connection, error); });
}

void AcceptThread::reportOpened()
{
    if (const PHostConnection previous = ConnectionTable::connections().insert(m_page, m_conn, m_connection)) {
        // The page reused a number that is still open: the older connection ends without telling the page.
        previous->markReplaced();
        previous->shutdown();
    }
    SafariExtensionHandler::dispatchToPage(
            *m_page, QJsonObject{ { QStringLiteral("conn"), m_conn }, { typeKey, QStringLiteral("openResp") } });
}

void AcceptThread::reportClosed(const PHostConnection &connection, const std::optional<QString> &error)
{
    // A null connection, as after a failed start, only informs the page; a replaced one was ended
    // by its successor and reports nothing.
    if (connection) {
        if (connection->isReplaced())
            return;
        // removeIfOwn leaves alone a successor that now holds the same number.
        ConnectionTable::connections().removeIfOwn(m_page.get(), m_conn, connection);
    }
    SafariExtensionHandler::dispatchToPage(*m_page,
            QJsonObject{ { QStringLiteral("conn"), m_conn }, { typeKey, QStringLiteral("closeResp") },
                    { QStringLiteral("error"), error.value_or(QString()) } });
}

// Success is ignored: a host that started is noticed only through accept.
void AcceptThread::onHostLaunched(const std::optional<QString> &error)
{
    if (!error)
        return;
    {
        std::lock_guard lock(m_startMutex);
        // A host that connected after all, or a connection that has already ended, makes the report moot.
        if (m_settled)
            return;
        m_startFailed = true;
    }
    m_listener->shutdown();
    scheduleClosed(nullptr, QStringLiteral("Specified native messaging host not found. ") + *error);
}

// Both callers take the same lock, so either the failed start was recorded first and settle
// returns true, or settle ran first and onHostLaunched drops the failure.
bool AcceptThread::settle()
{
    std::lock_guard lock(m_startMutex);
    m_settled = true;
    return m_startFailed;
}

} // namespace velto2sf
