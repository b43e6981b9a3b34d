#include "closedchannelexception.h"
#include "hostendexception.h"
#include "ioexception.h"
#include "messagecapture.h"
#include "testsupport.h"
#include "unixdomainsocketclient.h"
#include "unixdomainsocketconnection.h"
#include "unixexception.h"
#include "unixutils.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace nm;

using kavlo::test::MessageCapture;

namespace {

const uid_t kOtherUser = 65534;

int openDescriptors()
{
    return static_cast<int>(
            QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// A socket bound at `path`; listening unless told otherwise. The descriptor stays with the caller.
int bindSocket(const QString &path, bool listening = true)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (fd < 0 || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path))
        qFatal("cannot make a socket at %s", name.constData());
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    if (::bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0
            || (listening && ::listen(fd, 4) != 0))
        qFatal("cannot bind %s: %s", name.constData(), std::strerror(errno));
    return fd;
}

// Sets TMPDIR, the folder of application sockets, for the life of the object.
class TempFolder
{
public:
    TempFolder() : previous(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(dir.path())); }
    ~TempFolder() { qputenv("TMPDIR", previous); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;

private:
    QByteArray previous;
};

std::unique_ptr<IoConnection> connectTo(const QString &token)
{
    UnixDomainSocketClient client;
    client.setAddress(token);
    return client.connect();
}

int unixErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const UnixException &e) {
        return e.code();
    }
    return 0;
}

} // namespace

class TestUnixDomainSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void socketPath()
    {
        TempFolder folder;
        QCOMPARE(UnixUtils::createSocketPath(QStringLiteral("0f6c-token")), folder.path(QStringLiteral("0f6c-token")));
        for (const char *address : { "a/b", "a\\b", "/", "\\" }) {
            try {
                UnixUtils::createSocketPath(QString::fromLatin1(address));
                QFAIL(address);
            } catch (const std::invalid_argument &e) {
                QCOMPARE(QByteArray(e.what()), QByteArray("Illegal character '/' or '\\' in address"));
            }
        }
    }

    void missingTemporaryFolderIsCritical()
    {
        const QByteArray previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/nonexistent/kavlo2-no-such-folder");
        MessageCapture capture(MessageCapture::Kind::All, MessageCapture::Forwarding::Swallow);
        QVERIFY_THROWS_EXCEPTION(HostEndException, UnixUtils::createSocketPath(QStringLiteral("t")));
        qputenv("TMPDIR", previous);
        QCOMPARE(capture.messages(), QStringList{ QStringLiteral("Runtime directory not found") });
    }

    void refusedAddressKeepsPreviousOne()
    {
        TempFolder folder;
        UnixDomainSocketClient client;
        client.setAddress(QStringLiteral("first"));
        for (const char *address : { "x/y", "x\\y" }) {
            try {
                client.setAddress(QString::fromLatin1(address));
                QFAIL(address);
            } catch (const std::invalid_argument &e) {
                QCOMPARE(QByteArray(e.what()), QByteArray("Invalid address"));
            }
            QCOMPARE(client.getAddress(), QStringLiteral("first"));
        }
        // The kept address still names the same socket.
        const int listener = bindSocket(folder.path(QStringLiteral("first")));
        QVERIFY(client.connect() != nullptr);
        ::close(listener);
    }

    void noSocketGivesNull_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing path") << "missing";
        QTest::newRow("regular file") << "file";
        QTest::newRow("folder") << "folder";
        QTest::newRow("symbolic link to an own socket") << "symlink";
        QTest::newRow("socket of another user") << "foreign";
    }

    // The launch polls for minutes while kavlo2's dialogs are open: no attempt may keep a descriptor.
    void noSocketGivesNull()
    {
        QFETCH(QString, kind);
        TempFolder folder;
        const QString path = folder.path(QStringLiteral("token"));
        int listener = -1;
        if (kind == "file") {
            kavlo::test::writeFile(path, "not a socket");
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "symlink") {
            listener = bindSocket(folder.path(QStringLiteral("real")));
            QVERIFY(QFile::link(folder.path(QStringLiteral("real")), path));
        } else if (kind == "foreign") {
            listener = bindSocket(path);
            if (::geteuid() != 0) {
                ::close(listener);
                QSKIP("giving a socket file to another user needs root");
            }
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        }
        UnixDomainSocketClient client;
        client.setAddress(QStringLiteral("token"));
        const int before = openDescriptors();
        for (int i = 0; i < 1000; ++i)
            QVERIFY(client.connect() == nullptr);
        QCOMPARE(openDescriptors(), before);
        if (listener >= 0)
            ::close(listener);
    }

    void refusedConnectionThrows()
    {
        TempFolder folder;
        // A socket file whose listener has gone.
        ::close(bindSocket(folder.path(QStringLiteral("stale")), false));
        const int before = openDescriptors();
        QCOMPARE(unixErrorOf([] { connectTo(QStringLiteral("stale")); }), ECONNREFUSED);
        QCOMPARE(openDescriptors(), before);
    }

    // The longest path connects; one byte more is refused, not cut to a path that may name another socket.
    void pathLength()
    {
        TempFolder folder;
        const int room = UnixUtils::maxSocketPathLength - static_cast<int>(folder.dir.path().size()) - 1;
        QVERIFY(room > 10);
        const QString longest(room, QLatin1Char('a'));
        const QString tooLong(room + 1, QLatin1Char('a'));
        QCOMPARE(QFile::encodeName(folder.path(longest)).size(), 103);
        const int listener = bindSocket(folder.path(longest));
        const int longer = bindSocket(folder.path(tooLong));
        QVERIFY(connectTo(longest) != nullptr);
        const int before = openDescriptors();
        QCOMPARE(unixErrorOf([&] { connectTo(tooLong); }), ENAMETOOLONG);
        QCOMPARE(openDescriptors(), before);
        ::close(listener);
        ::close(longer);
    }

    // A socket file of this user whose listener runs as another user: the peer check refuses it, while the
    // same set-up under this user connects.
    void peerOfAnotherUserRefused_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("peer of this user connects") << false;
        QTest::newRow("peer of another user refused") << true;
    }

    void peerOfAnotherUserRefused()
    {
        QFETCH(bool, otherUser);
        if (otherUser && ::geteuid() != 0)
            QSKIP("running a peer as another user needs root (setpriv)");
        TempFolder folder;
        QVERIFY(QFile::setPermissions(folder.dir.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther));
        const QString path = folder.path(QStringLiteral("app"));
        QProcess peer;
        QStringList arguments{ path, QStringLiteral("hold") };
        if (otherUser) {
            peer.setProgram(QStringLiteral("setpriv"));
            arguments = QStringList{ QStringLiteral("--reuid=%1").arg(kOtherUser),
                QStringLiteral("--regid=%1").arg(kOtherUser), QStringLiteral("--clear-groups"),
                kavlo::test::helperPath(QStringLiteral("helper_unixpeer")) }
                    + arguments;
        } else {
            peer.setProgram(kavlo::test::helperPath(QStringLiteral("helper_unixpeer")));
        }
        peer.setArguments(arguments);
        peer.start();
        QVERIFY(peer.waitForReadyRead(20000));
        QCOMPARE(peer.readLine().trimmed(), QByteArray("ready"));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_uid, otherUser ? kOtherUser : ::geteuid());
        if (otherUser)
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), ::geteuid(), ::getegid()), 0);

        const int before = openDescriptors();
        std::unique_ptr<IoConnection> connection = connectTo(QStringLiteral("app"));
        QCOMPARE(connection == nullptr, otherUser);
        connection.reset();
        QCOMPARE(openDescriptors(), before);
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished(20000));
    }

    void closeWakesBlockedRead()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UnixDomainSocketConnection connection(fds[0]);
        std::atomic<int> outcome{ 0 };
        std::thread reader([&] {
            char buffer[16];
            try {
                connection.read(buffer, 0, sizeof(buffer));
                outcome = 1;
            } catch (const ClosedChannelException &) {
                outcome = 2;
            }
        });
        QTest::qWait(100);
        QCOMPARE(outcome.load(), 0);
        QElapsedTimer timer;
        timer.start();
        connection.close();
        reader.join();
        QCOMPARE(outcome.load(), 2);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(connection.isClosed());
        ::close(fds[1]);
    }

    // With the default disposition of the broken-pipe signal, a write to a gone peer is an exception.
    void writeToClosedPeer()
    {
        const auto previous = std::signal(SIGPIPE, SIG_DFL);
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UnixDomainSocketConnection connection(fds[0]);
        ::close(fds[1]);
        const QByteArray data(1000, 'x');
        QVERIFY_THROWS_EXCEPTION(ClosedChannelException, connection.write(data.constData(), 0, 1000));
        QVERIFY_THROWS_EXCEPTION(ClosedChannelException, connection.write(data.constData(), 0, 1000));
        QVERIFY(!connection.isClosed());
        std::signal(SIGPIPE, previous);
    }

    void readAfterPeerClosed()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UnixDomainSocketConnection connection(fds[0]);
        QCOMPARE(::write(fds[1], "ab", 2), 2);
        ::close(fds[1]);
        char buffer[16];
        QCOMPARE(connection.read(buffer, 3, 16), 2);
        QCOMPARE(QByteArray(buffer + 3, 2), QByteArray("ab"));
        QVERIFY_THROWS_EXCEPTION(ClosedChannelException, connection.read(buffer, 0, 16));
        QVERIFY_THROWS_EXCEPTION(ClosedChannelException, connection.read(buffer, 0, 16));
        QVERIFY(!connection.isClosed());
    }

    void closeIsFinal()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const int before = openDescriptors();
        {
            UnixDomainSocketConnection connection(fds[0]);
            connection.write("", 0, 0);
            connection.close();
            QVERIFY(connection.isClosed());
            QCOMPARE(openDescriptors(), before - 1);
            connection.close();
            char buffer[4] = {};
            QVERIFY_THROWS_EXCEPTION(ClosedChannelException, connection.read(buffer, 0, 4));
            QVERIFY_THROWS_EXCEPTION(ClosedChannelException, connection.write(buffer, 0, 4));
        }
        char byte;
        QCOMPARE(::read(fds[1], &byte, 1), 0);
        ::close(fds[1]);
    }

    void destructorReleasesDescriptor()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const int before = openDescriptors();
        delete new UnixDomainSocketConnection(fds[0]);
        QCOMPARE(openDescriptors(), before - 1);
        ::close(fds[1]);
    }

    void bufferSizes()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const int wanted = 65536;
        QCOMPARE(::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted)), 0);
        int rcv = 0;
        socklen_t length = sizeof(rcv);
        QCOMPARE(::getsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &rcv, &length), 0);
        UnixDomainSocketConnection socket(fds[0]);
        QCOMPARE(socket.getPreferredReadBufferSize(), rcv);
        ::close(fds[1]);

        // Not a socket: the sizes cannot be read.
        int pipeFds[2];
        QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
        UnixDomainSocketConnection pipe(pipeFds[0]);
        QCOMPARE(pipe.getPreferredReadBufferSize(), 212992);
        QCOMPARE(pipe.getPreferredlWriteBufferSize(), 212992);
        ::close(pipeFds[1]);

        try {
            UnixDomainSocketConnection invalid(-1);
            QFAIL("a negative descriptor was taken");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Invalid socket fd"));
        }
    }

    // A failing close still releases the descriptor and tells why, the system error nested.
    void closeFailure()
    {
        int pipeFds[2];
        QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
        UnixDomainSocketConnection pipe(pipeFds[0]);
        try {
            pipe.close();
            QFAIL("shutting down a pipe succeeded");
        } catch (const IOException &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Socket close error"));
            try {
                std::rethrow_if_nested(e);
                QFAIL("no nested exception");
            } catch (const UnixException &nested) {
                QCOMPARE(QByteArray(nested.what()), QByteArray("Socket close error"));
                QCOMPARE(nested.code(), ENOTSOCK);
            }
        }
        QVERIFY(pipe.isClosed());
        QCOMPARE(::fcntl(pipeFds[0], F_GETFD), -1);
        ::close(pipeFds[1]);
    }

    // Through a real listener in another process: a write far larger than the socket buffer comes back whole
    // and in order.
    void largeWriteArrivesWhole()
    {
        TempFolder folder;
        QProcess peer;
        peer.start(kavlo::test::helperPath(QStringLiteral("helper_unixpeer")),
                { folder.path(QStringLiteral("echo")), QStringLiteral("echo") });
        QVERIFY(peer.waitForReadyRead(20000));
        std::unique_ptr<IoConnection> connection = connectTo(QStringLiteral("echo"));
        QVERIFY(connection != nullptr);
        QByteArray data(8 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 17) ^ (i >> 11));
        QVERIFY(data.size() > 4 * connection->getPreferredlWriteBufferSize());
        QByteArray received;
        std::thread reader([&] {
            QByteArray buffer(connection->getPreferredReadBufferSize(), '\0');
            try {
                while (received.size() < data.size())
                    received.append(buffer.constData(), connection->read(buffer.data(), 0, buffer.size()));
            } catch (const ClosedChannelException &) { }
        });
        connection->write(data.constData(), 0, static_cast<int>(data.size()));
        reader.join();
        QVERIFY(received == data);
        connection->close();
        QVERIFY(peer.waitForFinished(20000));
        QCOMPARE(peer.exitCode(), 0);
    }
};

KAVLO_TEST_MAIN(TestUnixDomainSocket)
#include "tst_unixdomainsocket.moc"
