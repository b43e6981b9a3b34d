/*
 * Reads the application's binary value stream on its own thread and turns each value into JSON
 * messages for the page. run() does the version handshake, then calls deserialize() once per value
 * until the channel closes. Every byte goes through one buffer: position and filled form its only
 * cursor, and refill() reloads it from the connection. Strings and byte arrays are split by count,
 * and strings also by the size of their JSON text, so that no message passes the frame limit.
 */
#include "deserializer.h"

#include "closedchannelexception.h"
#include "datatype.h"
#include "hostendexception.h"
#include "ioconnection.h"

#include <QChar>
#include <QJsonValue>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>

namespace nm {

namespace {
// Keys of every outgoing message; "end": true marks the last message of a string or byte array.
const QString kOp = QStringLiteral("op");
const QString kValue = QStringLiteral("value");
const QString kEnd = QStringLiteral("end");

// Room in a frame for everything but the text of "value": keys, "op", "end", "jSeq" and the indentation.
constexpr qsizetype frameReserve = 256;
// 1048576 - 256 = 1048320 bytes of JSON text for one value.
constexpr qsizetype valueTextBudget = Deserializer::maxFrameTextSize - frameReserve;

// Bytes of one UTF-16 unit inside a JSON string as the channel writes it (Qt's JSON writer: UTF-8, with
// quotes, backslashes and control characters escaped, and a surrogate without its partner as \uXXXX).
// A whole surrogate pair takes 4 bytes.
int jsonTextSize(char16_t unit)
{
    if (unit < 0x20) {
        switch (unit) {
        case u'\b':
        case u'\f':
        case u'\n':
        case u'\r':
        case u'\t': return 2;
        default: return 6;
        }
    }
    if (unit == u'"' || unit == u'\\')
        return 2;
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    // Reached only for a lone surrogate, since sendStringChunk charges a whole pair itself.
    if (QChar::isSurrogate(unit))
        return 6;
    return 3;
}
} // namespace

// The buffer holds at least one byte, so a refill always has room for the byte read() needs.
Deserializer::Deserializer(IoConnection *connection, int minVersion, int maxVersion, MessageWriter writeMessage,
        LaunchReplySender sendLaunchResp)
    : connection(connection),
      minVersion(minVersion),
      maxVersion(maxVersion),
      buffer(std::max(connection->getPreferredReadBufferSize(), 1), '\0'),
      writeMessage(std::move(writeMessage)),
      sendLaunchResp(std::move(sendLaunchResp))
{ }

void Deserializer::run()
{
    try {
        try {
            // The first value must be an Integer carrying the version; any other code fails the
            // handshake without reading further.
            const qint8 code = read();
            qint32 version = 0;
            bool accepted = false;
            if (code == static_cast<qint8>(DataType::Integer)) {
                version = readInt32();
                // Version 0 is refused even where the range includes it.
                accepted = minVersion <= version && version <= maxVersion && version != 0;
            }
            if (!accepted) {
                // A refused version gets VL211 with version 0, and the thread ends without reading
                // values.
                sendLaunchResp(QStringLiteral("VL211"), 0, QString());
                return;
            }
            sendLaunchResp(QStringLiteral("VL0"), version, QString());
            for (;;)
                deserialize();
        } catch (const ClosedChannelException &) {
            try {
                // close() may itself throw on a channel that is already gone; that is swallowed.
                connection->close();
            } catch (...) {
                // The channel ends either way.
            }
        } catch (const HostEndException &) {
            // Passed to the outer handler so that catch (...) below does not turn it into a second
            // critical message.
            throw;
        } catch (...) {
            // This throws HostEndException from inside the handler, and the outer try catches it.
            HostEndException::critical("Deserialize exception");
        }
    } catch (const HostEndException &) {
        // Only where no message handler ended the process at the critical message.
    }
}

void Deserializer::deserialize()
{
    const qint8 code = read();
    // Every negative code, Origin included, goes out as a bare op; the string after Origin arrives
    // as the next value.
    if (code < 0) {
        writeMessage(QJsonObject{ { kOp, code } });
        return;
    }
    switch (static_cast<DataType>(code)) {
    case DataType::Nil: writeMessage(QJsonObject{ { kOp, code } }); return;
    case DataType::Boolean: writeMessage(QJsonObject{ { kOp, code }, { kValue, read() != 0 } }); return;
    case DataType::Integer: writeMessage(QJsonObject{ { kOp, code }, { kValue, readInt32() } }); return;
    // Sent as decimal text, so values beyond 2^53, which a JSON double cannot hold exactly, keep
    // every digit.
    case DataType::Long: writeMessage(QJsonObject{ { kOp, code }, { kValue, QString::number(readInt64()) } }); return;
    case DataType::Double:
        // The eight bytes are reinterpreted as the bits of a double.
        writeMessage(QJsonObject{ { kOp, code }, { kValue, std::bit_cast<double>(readInt64()) } });
        return;
    case DataType::Char16: writeMessage(QJsonObject{ { kOp, code }, { kValue, readUtf16ChunkL(1) } }); return;
    case DataType::StringUtf16: deserializeString(); return;
    case DataType::ByteArray: deserializeByteArray(); return;
    default:
        // Codes 4, 6, 8 and anything above 10 end here.
        HostEndException::critical("Velto deserialization error: Unsupported datatype code: ", QString::number(code));
    }
}

void Deserializer::deserializeString()
{
    qint32 remaining = readChunkedCount(DataType::StringUtf16, "Invalid string length");
    while (remaining > 0) {
        const int count = std::min(remaining, maxStringChunkUnits);
        QString chunk = readUtf16ChunkL(count);
        remaining -= count;
        // A surrogate pair never spans two messages.
        if (remaining > 0 && QChar::isHighSurrogate(chunk.back().unicode())) {
            // This chunk takes the low surrogate, so the next chunk starts one unit later.
            chunk += readUtf16ChunkL(1);
            --remaining;
        }
        sendStringChunk(chunk, remaining == 0);
    }
}

void Deserializer::deserializeByteArray()
{
    qint32 remaining = readChunkedCount(DataType::ByteArray, "Invalid array length length");
    while (remaining > 0) {
        // Takes everything when at most 399999 bytes remain: 1,000,000 bytes go as 399999, 399999
        // and 200002, the first two as 533332 Base64 characters each.
        const int count = remaining < maxByteArrayChunkBytes + 1 ? remaining : maxByteArrayChunkBytes;
        const QString chunk = readByteArrayChunk(count);
        remaining -= count;
        sendChunk(static_cast<int>(DataType::ByteArray), chunk, remaining == 0);
    }
}

// The count of a string or byte array; an empty one is sent at once as one empty last chunk.
qint32 Deserializer::readChunkedCount(DataType code, const char *invalidCountMessage)
{
    const qint32 count = readInt32();
    // critical throws, so a negative count never reaches the caller.
    if (count < 0)
        HostEndException::critical(invalidCountMessage);
    // The returned 0 keeps the caller's loop from running, so this empty message is the value's
    // only one.
    if (count == 0)
        sendChunk(static_cast<int>(code), QString(), true);
    return count;
}

// Splits a chunk further where its message would pass the browsers' frame limit, never inside a surrogate
// pair. Printable ASCII always fits whole.
void Deserializer::sendStringChunk(const QString &chunk, bool last)
{
    const int code = static_cast<int>(DataType::StringUtf16);
    const char16_t *units = reinterpret_cast<const char16_t *>(chunk.utf16());
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    qsizetype textSize = 0;
    for (qsizetype i = 0; i < size;) {
        qsizetype step = 1;
        qsizetype unitSize;
        // A valid pair is charged 4 bytes and stepped over in one go, so a split can fall only
        // before it.
        if (QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            step = 2;
            unitSize = 4;
        } else {
            unitSize = jsonTextSize(units[i]);
        }
        // A new message starts before the unit that would overflow, and only the final piece
        // carries last; 450000 control characters at 6 bytes each need three messages.
        if (textSize + unitSize > valueTextBudget) {
            sendChunk(code, chunk.mid(start, i - start), false);
            start = i;
            textSize = 0;
        }
        textSize += unitSize;
        i += step;
    }
    sendChunk(code, start == 0 ? chunk : chunk.mid(start), last);
}

void Deserializer::sendChunk(int code, const QString &value, bool last)
{
    QJsonObject message{ { kOp, code }, { kValue, value } };
    if (last)
        message.insert(kEnd, true);
    writeMessage(message);
}

void Deserializer::refill()
{
    // IoConnection::read returns at least one byte, so position < filled holds after every refill.
    filled = connection->read(buffer.data(), 0, static_cast<int>(buffer.size()));
    position = 0;
}

qint8 Deserializer::read()
{
    if (position >= filled)
        refill();
    return static_cast<qint8>(buffer.at(position++));
}

qint32 Deserializer::readInt32()
{
    quint32 value = 0;
    // Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF gives -1.
    for (int shift = 0; shift < 32; shift += 8)
        value |= static_cast<quint32>(static_cast<quint8>(read())) << shift;
    return static_cast<qint32>(value);
}

qint64 Deserializer::readInt64()
{
    quint64 value = 0;
    for (int shift = 0; shift < 64; shift += 8)
        value |= static_cast<quint64>(static_cast<quint8>(read())) << shift;
    return static_cast<qint64>(value);
}

QString Deserializer::readUtf16ChunkL(int n)
{
    QString text(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    int done = 0;
    while (done < n) {
        if (position >= filled)
            refill();
        // With 5 bytes left and n = 3, two units are copied at once, then the odd byte is paired
        // with the first byte of the next refill.
        const int whole = (filled - position) / 2;
        if (whole == 0) {
            // The unit's two bytes lie on both sides of a refill.
            const quint8 low = static_cast<quint8>(read());
            const quint8 high = static_cast<quint8>(read());
            out[done++] = static_cast<char16_t>(low | (high << 8));
            continue;
        }
        const int run = std::min(whole, n - done);
        qFromLittleEndian<quint16>(buffer.constData() + position, run, out + done);
        position += run * 2;
        done += run;
    }
    return text;
}

QString Deserializer::readByteArrayChunk(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    int done = 0;
    while (done < n) {
        if (position >= filled)
            refill();
        // Copies across as many refills as needed, never past n.
        const int run = std::min(filled - position, n - done);
        std::memcpy(bytes.data() + done, buffer.constData() + position, static_cast<std::size_t>(run));
        position += run;
        done += run;
    }
    // Base64 is plain ASCII, so Latin-1 decoding keeps it exact.
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace nm
