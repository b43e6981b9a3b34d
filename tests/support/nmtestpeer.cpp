/*
 * Drives the real native-messaging host as a child process over a Unix-domain socket. listen()
 * binds the socket, start() launches the program with HOME and TMPDIR in a temporary folder and
 * its output going to files, and accept() takes its single connection. The send and read methods
 * then exchange frames of a native-order 32-bit length followed by the text. waitForEnd() reaps
 * the child and only then loads its output files, which errorLines() filters. The destructor kills
 * a child that is still running and closes both descriptors.
 */
#include "nmtestpeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavlo::test {

namespace {
// Retries on EINTR with the full timeout again, and returns false on a timeout or a poll error; a
// negative timeoutMs makes poll wait without limit.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd entry{ fd, POLLIN, 0 };
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}
} // namespace

// QTemporaryDir replaces the trailing XXXXXX with a unique suffix and removes the folder with its
// contents when it is destroyed.
NmTestPeer::NmTestPeer() : m_dir(QDir::tempPath() + QLatin1String("/nmpeer-XXXXXX"))
{ }

NmTestPeer::~NmTestPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QString NmTestPeer::programPath()
{
    return QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm");
}

QString NmTestPeer::configDir() const
{
    return home() + QLatin1String("/.orvena/kavlo2");
}

QString NmTestPeer::logDir() const
{
    return configDir() + QLatin1String("/log");
}

bool NmTestPeer::listen(const QString &folder, const QString &name)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray local = QFile::encodeName(name);
    sockaddr_un address{};
    // sun_path needs room for the terminating null that the zero fill leaves after the name, hence
    // >=; with a 108-byte sun_path, as on Linux, a name may be at most 107 bytes.
    if (local.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const QString previous = QDir::currentPath();
    // The test process has no other thread that minds the current folder at this point.
    if (!QDir::setCurrent(folder))
        return false;
    // The relative name is resolved against the current folder, so the address stays short however
    // long `folder` is; the folder is restored before the result is checked.
    const bool bound = ::bind(m_listenFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    QDir::setCurrent(previous);
    // This full path is what replaces %SOCKET% in the child's arguments.
    m_socketPath = folder + QLatin1Char('/') + name;
    // A backlog of 1 is enough because the host makes a single connection.
    return bound && ::listen(m_listenFd, 1) == 0;
}

void NmTestPeer::start(const QStringList &arguments, const QStringList &prefix)
{
    QStringList args;
    for (const QString &argument : arguments)
        args << QString(argument).replace(QLatin1String("%SOCKET%"), m_socketPath);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("TMPDIR"), home());
    // The desktop below that HOME too: no handler of the launcher's schemes unless a test writes one.
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // Values set by the test go in last, so they override HOME, TMPDIR and anything inherited.
    for (const QString &name : m_environment.keys())
        environment.insert(name, m_environment.value(name));
    m_process.setProcessEnvironment(environment);
    // Files, not pipes: nobody reads a pipe while the test waits on the socket, and a long line would stall.
    m_process.setStandardErrorFile(home() + QLatin1String("/velto2Nm.stderr"));
    m_process.setStandardOutputFile(home() + QLatin1String("/velto2Nm.stdout"));
    if (prefix.isEmpty()) {
        m_process.start(programPath(), args);
    } else {
        // The first entry of prefix is run, and its remaining entries, then the real program path,
        // then the arguments become its arguments.
        m_process.start(prefix.first(), prefix.mid(1) + QStringList{ programPath() } + args);
    }
    m_process.waitForStarted(10000);
    // Kept here because processId() reads 0 once the child is no longer running.
    m_pid = m_process.processId();
}

bool NmTestPeer::startAndAccept()
{
    start({ QStringLiteral("--unix"), QStringLiteral("%SOCKET%") });
    return accept();
}

bool NmTestPeer::accept(int timeoutMs)
{
    // Without a listening socket, or without a connection within timeoutMs, m_fd stays -1.
    if (m_listenFd < 0 || !waitReadable(m_listenFd, timeoutMs))
        return false;
    m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    return m_fd >= 0;
}

bool NmTestPeer::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test process; a partial send resumes at `done`.
        const ssize_t sent = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

QByteArray NmTestPeer::frame(const QByteArray &text)
{
    // The length is in host byte order; for the text "{}" the frame is the 4 bytes of the value 2
    // followed by those two characters.
    const quint32 length = quint32(text.size());
    QByteArray bytes;
    bytes.reserve(qsizetype(sizeof length) + text.size());
    return bytes.append(reinterpret_cast<const char *>(&length), sizeof length).append(text);
}

QByteArray NmTestPeer::jsonText(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

bool NmTestPeer::sendFrame(const QByteArray &text)
{
    return send(frame(text));
}

bool NmTestPeer::sendJson(const QJsonObject &message)
{
    return sendFrame(jsonText(message));
}

void NmTestPeer::shutdownWrite()
{
    ::shutdown(m_fd, SHUT_WR);
}

void NmTestPeer::shutdownRead()
{
    ::shutdown(m_fd, SHUT_RD);
}

bool NmTestPeer::readExactly(char *data, qsizetype size, int timeoutMs)
{
    // One deadline spans every recv, so data that arrives in small pieces still ends within
    // timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < size) {
        if (!waitReadable(m_fd, int(deadline.remainingTime())))
            return false;
        const ssize_t got = ::recv(m_fd, data + done, size_t(size - done), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the channel, so a frame cut short fails in the same way as a
        // timeout.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

std::optional<QByteArray> NmTestPeer::readFrame(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    quint32 length = 0;
    if (!readExactly(reinterpret_cast<char *>(&length), sizeof length, timeoutMs))
        return std::nullopt;
    // The length read from the channel sizes the buffer, in the same byte order that frame()
    // writes.
    QByteArray text(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(text.data(), text.size(), int(deadline.remainingTime())))
        return std::nullopt;
    return text;
}

std::optional<QJsonObject> NmTestPeer::readJson(int timeoutMs)
{
    const std::optional<QByteArray> text = readFrame(timeoutMs);
    if (!text)
        return std::nullopt;
    // Text that is not a JSON object yields an empty object rather than nothing, so only a missing
    // frame ends readUntilClosed.
    return QJsonDocument::fromJson(*text).object();
}

QList<QJsonObject> NmTestPeer::readUntilClosed(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QJsonObject> messages;
    // Stops at the first missing frame: a close, a frame cut short, or the shared deadline running
    // out.
    while (const std::optional<QJsonObject> message = readJson(int(deadline.remainingTime())))
        messages << *message;
    return messages;
}

bool NmTestPeer::waitForEnd(int timeoutMs)
{
    const bool ended = m_process.waitForFinished(timeoutMs);
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The output files are read only here, so standardError() and standardOutput() stay empty
    // until waitForEnd has run, even after a kill.
    QFile errors(home() + QLatin1String("/velto2Nm.stderr"));
    if (errors.open(QIODevice::ReadOnly))
        m_stderr = QString::fromLocal8Bit(errors.readAll());
    QFile output(home() + QLatin1String("/velto2Nm.stdout"));
    if (output.open(QIODevice::ReadOnly))
        m_stdout = output.readAll();
    return ended;
}

QStringList NmTestPeer::errorLines(const QString &letter) const
{
    QStringList lines;
    // For the letter "W" this keeps lines containing " [W] ".
    const QString marker = QLatin1String(" [") + letter + QLatin1String("] ");
    for (const QString &line : m_stderr.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(marker))
            lines << line;
    }
    return lines;
}

} // namespace kavlo::test
