// A launched application as the host meets it: started as "helper_nmapplication MODE --velto2-token TOKEN",
// it listens on the token's socket in the temporary folder, writes one ready byte to standard output, and
// serves each connection on a thread of its own: the first value is the host's protocol announcement when it
// is an integer, answered by the mode; every later value is sent back unchanged, one flush per value. Each
// value received is also appended to $HOME/application.txt as its type code (and, for integers, the value).
// Modes: "echo" answers version 1; "answer2" answers 2; "answernil" answers with a nil; "flood" writes 8 MiB
// to standard output after the ready byte, before it accepts, and then behaves as "echo"; "hangup" behaves as
// "echo" but closes the connection when the structural marker -128 arrives, as an application that is done;
// "farewell" behaves as "hangup" but first sends 48 strings "final N " padded with dots to 50000 units, without
// reading anything more; "chatty" behaves as "echo" and, once its connection has ended, writes 15 lines to
// standard output at 100 ms intervals, recording "wrote N" after each; "raw" answers version 1 and records, once the
// connection has ended, every byte that followed as one line "raw HEX". Ends when its last connection has ended, or
// when no connection comes within 20 s.
#include "closedchannelexception.h"
#include "datatype.h"
#include "serializer.h"
#include "unixdomainsocketconnection.h"
#include "unixutils.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int firstConnectionTimeoutMs = 20000;
constexpr int chattyLines = 15;
constexpr int farewellStrings = 48;
constexpr int farewellUnits = 50000;

QMutex recordLock;
std::atomic<int> openConnections{ 0 };
QByteArray socketPath;

void record(const QByteArray &line)
{
    const QMutexLocker locker(&recordLock);
    QFile file(qEnvironmentVariable("HOME") + QLatin1String("/application.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line + '\n');
}

// Reads the value stream of one connection.
class Reader
{
public:
    explicit Reader(nm::IoConnection &connection) : connection(connection), buffer(65536, '\0') { }

    qint8 byte()
    {
        if (position == filled) {
            filled = connection.read(buffer.data(), 0, int(buffer.size()));
            position = 0;
        }
        return qint8(buffer.at(position++));
    }
    QByteArray bytes(qint64 count)
    {
        QByteArray out;
        out.reserve(count);
        while (out.size() < count) {
            if (position == filled) {
                filled = connection.read(buffer.data(), 0, int(buffer.size()));
                position = 0;
            }
            const qint64 run = std::min<qint64>(filled - position, count - out.size());
            out.append(buffer.constData() + position, run);
            position += int(run);
        }
        return out;
    }
    qint64 littleEndian(int size)
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value |= quint64(quint8(byte())) << (8 * i);
        return qint64(value);
    }
    qint32 int32() { return qint32(littleEndian(4)); }
    QString units(qint32 count)
    {
        const QByteArray raw = bytes(qint64(count) * 2);
        QString text(count, Qt::Uninitialized);
        for (qint32 i = 0; i < count; ++i)
            text[i] = QChar(char16_t(quint8(raw[2 * i]) | (quint8(raw[2 * i + 1]) << 8)));
        return text;
    }

private:
    nm::IoConnection &connection;
    QByteArray buffer;
    int position = 0;
    int filled = 0;
};

// Reads one value and writes the same value back.
void echoValue(Reader &in, nm::Serializer &out, qint8 code)
{
    using nm::DataType;
    switch (DataType(code)) {
    case DataType::Nil: out.serializeNil(); break;
    case DataType::Boolean: out.serializeBool(in.byte() != 0); break;
    case DataType::Integer: {
        const qint32 value = in.int32();
        record("2 " + QByteArray::number(value));
        out.serializeInteger(value);
        return;
    }
    case DataType::Long: out.serializeLong(in.littleEndian(8)); break;
    case DataType::Double: out.serializeDouble(std::bit_cast<double>(in.littleEndian(8))); break;
    case DataType::Char16: out.serializeChar16(in.units(1).at(0)); break;
    case DataType::StringUtf16: {
        const qint32 count = in.int32();
        out.serializeStringUtf16Chunk(in.units(count), count);
        break;
    }
    case DataType::ByteArray: {
        const qint32 count = in.int32();
        out.serializeByteArrayBase64Chunk(QString::fromLatin1(in.bytes(count).toBase64()), count);
        break;
    }
    default:
        if (code >= 0)
            ::_exit(70);
        // A structural marker; the origin's string follows as a value of its own.
        out.serializeComplexType(code);
    }
    record(QByteArray::number(code));
}

void serve(int fd, QString mode)
{
    try {
        nm::UnixDomainSocketConnection connection(fd);
        Reader in(connection);
        nm::Serializer out(&connection);
        qint8 code = in.byte();
        if (code == qint8(nm::DataType::Integer)) {
            record("2 " + QByteArray::number(in.int32()));
            if (mode == QLatin1String("answernil"))
                out.serializeNil();
            else
                out.serializeInteger(mode == QLatin1String("answer2") ? 2 : 1);
            out.flush();
            if (mode == QLatin1String("raw")) {
                // Every byte after the handshake, recorded once the host has gone.
                QByteArray raw;
                try {
                    for (;;)
                        raw.append(char(in.byte()));
                } catch (const nm::ClosedChannelException &) { }
                record("raw " + raw.toHex());
                throw nm::ClosedChannelException();
            }
            code = in.byte();
        }
        const bool farewell = mode == QLatin1String("farewell");
        const bool hangsUp = mode == QLatin1String("hangup") || farewell;
        for (;;) {
            if (hangsUp && code == -128) {
                for (int i = 0; farewell && i < farewellStrings; ++i) {
                    const QString text = QStringLiteral("final %1 ").arg(i).leftJustified(farewellUnits, u'.');
                    out.serializeStringUtf16Chunk(text, int(text.size()));
                    out.flush();
                }
                break;
            }
            echoValue(in, out, code);
            out.flush();
            code = in.byte();
        }
    } catch (const nm::ClosedChannelException &) {
    } catch (...) {
        ::_exit(71);
    }
    if (mode == QLatin1String("chatty")) {
        for (int i = 1; i <= chattyLines; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const QByteArray line = "line " + QByteArray::number(i) + '\n';
            if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
                break;
            record("wrote " + QByteArray::number(i));
        }
    }
    if (--openConnections == 0) {
        ::unlink(socketPath.constData());
        ::_exit(0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4 || arguments[2] != QLatin1String("--velto2-token"))
        return 2;
    const QString mode = arguments[1];
    ::umask(077);
    socketPath = QFile::encodeName(nm::UnixUtils::createSocketPath(arguments[3]));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || socketPath.size() >= qsizetype(sizeof address.sun_path))
        return 3;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener, 4) != 0)
        return 4;

    const char ready = 'R';
    if (::write(STDOUT_FILENO, &ready, 1) != 1)
        return 5;
    if (mode == QLatin1String("flood")) {
        const QByteArray chunk(65536, 'x');
        for (int i = 0; i < 128; ++i) {
            if (::write(STDOUT_FILENO, chunk.constData(), size_t(chunk.size())) != chunk.size())
                return 6;
        }
    }

    for (bool first = true;; first = false) {
        pollfd entry{ listener, POLLIN, 0 };
        if (first && ::poll(&entry, 1, firstConnectionTimeoutMs) <= 0) {
            ::unlink(socketPath.constData());
            return 7;
        }
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++openConnections;
        std::thread(serve, fd, mode).detach();
    }
}
