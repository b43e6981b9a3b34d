/*
 * Checks UnixSocket on real AF_UNIX sockets. initTestCase makes a temporary folder the working
 * directory, so every socket file is made by relative name inside it, and cleanupTestCase restores
 * the old directory. connect() fills a Pair by listening on a new name, connecting a raw client
 * descriptor and accepting it; codeOf turns a thrown SocketError into its code. The tests cover
 * appending receives and end of stream, a closed descriptor against a reset peer, shutdown waking
 * a blocked accept or receive on another thread, the accept time-out and an over-long path.
 */
#include "testsupport.h"
#include "unixsocket.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>

using namespace velto2sf;

namespace {

// A connection made through a real listening socket: the accepted end and the client's raw descriptor.
struct Pair
{
    std::shared_ptr<UnixSocket> accepted;
    // -1 means no descriptor; the destructor closes any other value.
    int client = -1;

    Pair() = default;
    // Copying is deleted so two Pairs never close the same descriptor.
    Pair(const Pair &) = delete;
    ~Pair() { closeClient(); }

    void closeClient()
    {
        if (client >= 0)
            ::close(client);
        // Reset so a second call, or the destructor, does not close a number the system may have
        // given to something else.
        client = -1;
    }
};

SocketError::Code codeOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const SocketError &error) {
        return error.code();
    }
    // Returned in place of a code when action throws nothing; any other exception passes through.
    return SocketError::Code(-1);
}

} // namespace

class TestUnixSocket : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_startFolder;
    int m_count = 0;

    void connect(Pair &pair)
    {
        // A new name on each call (s1.unix, s2.unix, …) keeps listeners of one run from meeting on
        // a path.
        const QByteArray path = "s" + QByteArray::number(++m_count) + ".unix";
        auto listener = UnixSocket::create();
        listener->listen(path, 1);
        pair.client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address was zero-initialised, so the copied path ends with a terminator.
        std::memcpy(address.sun_path, path.constData(), path.size());
        // The connect completes before accept because the backlog of 1 queues it; the listener
        // itself is dropped when connect() returns.
        QVERIFY(::connect(pair.client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        pair.accepted = listener->accept(1000);
        QVERIFY(pair.accepted);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_startFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_folder.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(m_startFolder); }

    void receiveAppendsAndReportsTheEnd()
    {
        Pair pair;
        connect(pair);
        QByteArray buffer("ab");
        QCOMPARE(::send(pair.client, "cde", 3, 0), 3);
        // receive appends to the buffer and returns the byte count: "ab" plus 3 bytes gives
        // "abcde".
        QCOMPARE(pair.accepted->receive(buffer), 3);
        QCOMPARE(buffer, QByteArray("abcde"));
        ::shutdown(pair.client, SHUT_WR);
        // After the peer stops writing, receive returns 0 and leaves the buffer as it was.
        QCOMPARE(pair.accepted->receive(buffer), 0);
        QCOMPARE(buffer, QByteArray("abcde"));
    }

    void aClosedDescriptorAndAFailedReceiveAreToldApart()
    {
        Pair closed;
        connect(closed);
        // Once closed locally, receive and write must throw BadDescriptor, not ReceiveFailed.
        closed.accepted->close();
        QByteArray buffer;
        QCOMPARE(codeOf([&] { closed.accepted->receive(buffer); }), SocketError::Code::BadDescriptor);
        QCOMPARE(codeOf([&] { closed.accepted->write("x"); }), SocketError::Code::BadDescriptor);

        // A peer that goes away with unread data resets the connection: the receive fails.
        Pair reset;
        connect(reset);
        reset.accepted->write("unread");
        // The client closes with "unread" still in its receive queue, which makes the kernel reset
        // the connection.
        reset.closeClient();
        QCOMPARE(codeOf([&] { reset.accepted->receive(buffer); }), SocketError::Code::ReceiveFailed);
        // Writing to it fails with an error instead of ending the process by a signal.
        QCOMPARE(codeOf([&] { reset.accepted->write(QByteArray(1 << 20, 'x')); }), SocketError::Code::Write);
    }

    void shutdownFromAnotherThreadWakesAcceptAndReceive()
    {
        auto listener = UnixSocket::create();
        listener->listen("wake.unix", 1);
        // Another thread blocks in accept for up to 10 seconds; still waiting after 100 ms shows
        // it really blocked.
        auto accepting = std::async(std::launch::async, [&] { return codeOf([&] { listener->accept(10000); }); });
        QCOMPARE(accepting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        listener->shutdown();
        QCOMPARE(accepting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(accepting.get(), SocketError::Code::Shutdown);

        Pair pair;
        connect(pair);
        auto receiving = std::async(std::launch::async, [&] {
            QByteArray buffer;
            return pair.accepted->receive(buffer);
        });
        QCOMPARE(receiving.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // A receive woken by shutdown returns 0, like an end of stream, instead of throwing.
        pair.accepted->shutdown();
        QCOMPARE(receiving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(receiving.get(), 0);
    }

    void acceptGivesNoneWhenItsTimeRunsOut()
    {
        auto listener = UnixSocket::create();
        listener->listen("idle.unix", 1);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(listener->accept(150), nullptr);
        // 10 ms of slack for timer granularity.
        QVERIFY(clock.elapsed() >= 140);
    }

    void aPathTooLongForTheAddressIsRefusedNotCut()
    {
        auto listener = UnixSocket::create();
        // Linux sun_path holds 108 bytes including the terminator, so 108 characters cannot fit;
        // the check below makes sure no 107-character file was made by cutting the name.
        const QByteArray path(108, 'p');
        QCOMPARE(codeOf([&] { listener->listen(path, 1); }), SocketError::Code::PathTooLong);
        QVERIFY(!QFileInfo::exists(QString::fromLatin1(path.left(107))));
    }
};

KAVLO_TEST_MAIN(TestUnixSocket)
#include "tst_unixsocket.moc"
