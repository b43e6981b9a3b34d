/*
 * Carries JSON messages as frames of a 4-byte length and JSON text, read from fIn and written to
 * fOut. readFrame reads the length, refuses anything over maxFrameLength, fills one shared static
 * buffer and parses the text. run turns that into delivery to the transport in "jSeq" order,
 * holding early frames as text until the gap before them fills. writeMessage numbers a message and
 * writeJson writes and flushes it, both under the recursive channel lock, while WriteScope marks
 * the thread as writing. End of input, or an output stream at end, goes to endProcess(0); other
 * failures go to critical.
 */
#include "nmchannel.h"

#include "closedchannelexception.h"
#include "critical.h"
#include "hostendexception.h"
#include "processend.h"
#include "veltonmtransport.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

namespace nm {

FILE *fIn = stdin;
FILE *fOut = stdout;
std::atomic<bool> connected{ false };

namespace {

// Per-thread count of writeJson calls in progress. It is thread-local, so one thread's write does
// not mark another thread as writing.
thread_local int t_writeDepth = 0;
// Next outgoing "jSeq", starting at 0. It is read and incremented only inside writeMessage under
// channelLock.
qint64 g_outgoing = 0;

// The destructor lowers the depth even when the write leaves by an exception.
struct WriteScope
{
    WriteScope() { ++t_writeDepth; }
    ~WriteScope() { --t_writeDepth; }
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;
};

struct Frame
{
    QJsonObject message;
    // The text as received; valid until the next frame is read.
    QByteArrayView text;
};

char *receiveBuffer()
{
    // Allocated once and never freed. Every frame lands here, so a Frame's text is overwritten by
    // the next readFrame.
    static char *buffer = new char[maxFrameLength];
    return buffer;
}

// Reads exactly `size` bytes; false at end of input, which ends the host quietly.
bool readFully(char *data, size_t size, const char *failure)
{
    // A zero size reads nothing, so an empty frame body succeeds. A short read ends quietly at end
    // of file and through critical otherwise.
    if (size == 0 || std::fread(data, 1, size, fIn) == size)
        return true;
    if (std::feof(fIn))
        endProcess(0);
    critical(failure, errno);
}

[[noreturn]] void writeFailed(const char *failure)
{
    // Saved before feof, so the reported error is the one from the failed write.
    const int error = errno;
    if (std::feof(fOut))
        endProcess(0);
    critical(failure, error);
}

QJsonObject parseMessage(QByteArrayView text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()));
    // Invalid JSON, or JSON that is not an object, gives {}. Its "jSeq" then reads as 0.
    return document.isObject() ? document.object() : QJsonObject();
}

Frame readFrame()
{
    quint32 length = 0;
    // The four bytes go straight into the integer, so the length is in the machine's byte order.
    readFully(reinterpret_cast<char *>(&length), sizeof length, "Error reading message length, errno:");
    // Checked before reading the body, so the buffer of maxFrameLength bytes is never overrun. For
    // example, a length of 1048577 ends the host.
    if (length > maxFrameLength)
        critical("Message is too long: ", length);
    char *buffer = receiveBuffer();
    readFully(buffer, length, "Error reading message, errno:");
    Frame frame;
    frame.text = QByteArrayView(buffer, qsizetype(length));
    frame.message = parseMessage(frame.text);
    return frame;
}

} // namespace

QRecursiveMutex &channelLock()
{
    static QRecursiveMutex *lock = new QRecursiveMutex;
    return *lock;
}

bool insideChannelWrite()
{
    return t_writeDepth > 0;
}

QJsonObject readJson()
{
    return readFrame().message;
}

void writeJson(const QJsonObject &object)
{
    const QMutexLocker locker(&channelLock());
    const WriteScope scope;
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const quint32 length = quint32(text.size());
    if (std::fwrite(&length, sizeof length, 1, fOut) != 1)
        writeFailed("Error writing message length, errno:");
    if (!text.isEmpty() && std::fwrite(text.constData(), 1, size_t(text.size()), fOut) != size_t(text.size()))
        writeFailed("Error writing message, errno:");
    // Most failures show only here, when the buffered frame meets the peer.
    if (std::fflush(fOut) != 0)
        writeFailed("Error writing message, errno:");
}

void writeMessage(QJsonObject object)
{
    const QMutexLocker locker(&channelLock());
    // The recursive lock taken here is held through writeJson, so no other frame can get between
    // taking a number and sending it.
    object.insert(QStringLiteral("jSeq"), g_outgoing++);
    writeJson(object);
}

qint64 sequenceNumber(const QJsonObject &message)
{
    const QJsonValue value = message.value(QLatin1String("jSeq"));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // A fraction (2.5), a value out of range (3e9) or NaN all fail this test and give 0.
    if (!(number >= double(INT_MIN) && number <= double(INT_MAX)) || number != std::trunc(number))
        return 0;
    return qint64(number);
}

void run()
{
    try {
        qint64 expected = 0;
        // Held back as the frames' text and parsed on delivery: a parsed message may take many times the
        // memory of its text, so the bound on the text bounds what is held.
        std::map<qint64, QByteArray> pending;
        qint64 pendingBytes = 0;
        for (;;) {
            Frame frame = readFrame();
            const qint64 number = sequenceNumber(frame.message);
            // With frames 0, 2, 1: frame 0 is delivered and expected becomes 1. Frame 2 is held.
            // Frame 1 is delivered, then the loop finds 2 and delivers it, leaving expected at 3.
            if (number == expected) {
                ++expected;
                transport().onMessage(frame.message);
                // Released before the held frames are parsed, so at most one parsed message is
                // kept here.
                frame.message = QJsonObject();
                for (auto next = pending.find(expected); next != pending.end(); next = pending.find(expected)) {
                    const QByteArray text = std::move(next->second);
                    pendingBytes -= text.size();
                    pending.erase(next);
                    ++expected;
                    transport().onMessage(parseMessage(text));
                }
            } else if (number > expected) {
                frame.message = QJsonObject();
                QByteArray &slot = pending[number];
                // A repeated number replaces the earlier text. Subtracting the old size keeps
                // pendingBytes counting each number once.
                pendingBytes += frame.text.size() - slot.size();
                // Copied, because frame.text points into the receive buffer that the next read
                // overwrites.
                slot = frame.text.toByteArray();
                if (pending.size() > size_t(maxPendingMessages) || pendingBytes > maxPendingBytes)
                    critical("Too many pending messages");
            } else {
                // A number already delivered: a repeat, or a message whose missing or invalid
                // "jSeq" read as 0 after frame 0.
                critical("Wrong jSeq number");
            }
        }
    } catch (const HostEndException &) {
        // Passes out so that, in end-by-exception mode, the caller sees the end.
        throw;
    } catch (const ClosedChannelException &) {
        endProcess(0);
    } catch (...) {
        critical("Exception");
    }
}

void closefIn()
{
    // Closing the stream would wait for the main thread's pending read on the stream's own lock.
    endProcess(0);
}

} // namespace nm
