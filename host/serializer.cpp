/*
 * Encodes the page's values for an IoConnection as a tagged byte stream: a DataType byte, then a
 * payload in little-endian order. Payloads are 4 bytes for an integer, 8 for a long or a double's
 * bits, and 2 per UTF-16 unit. Bytes gather in buffer up to position. writeByte flushes the moment
 * the buffer fills, and flush sends position bytes and resets it. Strings and byte arrays pass
 * through serializeChunk, which writes the header only on the opening chunk, counts down the
 * declared length and reports when it reaches zero. Every other value first requires that no
 * chunked value is open.
 */
#include "serializer.h"

#include "datatype.h"
#include "hostendexception.h"
#include "ioconnection.h"

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>

namespace nm {

namespace {
// A text unit must fit whole into the buffer.
constexpr int minimumBufferSize = 2;
} // namespace

// The preferred size is raised to at least 2, so a whole UTF-16 unit always fits once the buffer
// is flushed.
Serializer::Serializer(IoConnection *connection)
    : connection(connection), buffer(std::max(connection->getPreferredlWriteBufferSize(), minimumBufferSize), '\0')
{ }

void Serializer::serializeNil()
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Nil));
}

void Serializer::serializeBool(bool value)
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Boolean));
    writeByte(value ? 1 : 0);
}

void Serializer::serializeInteger(qint32 value)
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Integer));
    writeInt32(value);
}

void Serializer::serializeLong(qint64 value)
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Long));
    writeInt64(value);
}

void Serializer::serializeDouble(double value)
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Double));
    // The IEEE bits travel as a long. For example, 1.0 is 0x3FF0000000000000, sent as six zero
    // bytes, then F0, then 3F.
    writeInt64(std::bit_cast<qint64>(value));
}

void Serializer::serializeChar16(QChar value)
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Char16));
    writeChar16(value.unicode());
}

bool Serializer::serializeStringUtf16Chunk(const QString &chunk, int length)
{
    return serializeChunk(StringOpen, DataType::StringUtf16, stringRemaining, length, chunk.size(),
            [&] { writeStringUtf16Chunk(chunk); });
}

bool Serializer::serializeByteArrayBase64Chunk(const QString &base64Chunk, int length)
{
    // Measured after decoding, since `length` counts bytes. For example, "AAAA" is 3 bytes.
    const QByteArray bytes = QByteArray::fromBase64(base64Chunk.toLatin1());
    return serializeChunk(ByteArrayOpen, DataType::ByteArray, byteArrayRemaining, length, bytes.size(),
            [&] { writeByteArrayChunk(bytes); });
}

// The steps shared by strings and byte arrays: open a value with its header, append one chunk, close the
// value when its declared count is reached. A chunk is measured before any byte of it is written: units or
// bytes beyond the declared count would reach the application as values of their own.
bool Serializer::serializeChunk(State open, DataType code, qint64 &remaining, int length, qint64 chunkSize,
        const std::function<void()> &appendChunk)
{
    // A continuation of the same kind skips this check. Any other open value ends the host.
    if (state != open)
        checkMessageUnfinished();
    if (length >= 0) {
        // Reopening before the count is done, or a first chunk longer than declared, ends the host
        // before the header is written. For example, length 5 with a 6-unit chunk ends it.
        if (remaining != 0 || chunkSize > length)
            HostEndException::critical("Invalid state");
        state = open;
        remaining = length;
        writeByte(static_cast<char>(code));
        writeInt32(length);
    } else if (chunkSize > remaining) {
        HostEndException::critical("Invalid state");
    }
    appendChunk();
    remaining -= chunkSize;
    // Opening with 10 and a 4-unit chunk leaves 6 and returns false. A 6-unit chunk then reaches
    // 0, resets the state and returns true. Length 0 with an empty chunk closes at once.
    if (remaining > 0)
        return false;
    state = NoChunkedValue;
    return true;
}

void Serializer::serializeOrigin(const QString &origin)
{
    // Inside an open string the marker and the origin would be read as units of that string.
    checkMessageUnfinished();
    writeByte(static_cast<char>(DataType::Origin));
    // The origin's own size is its declared length, so the string opens and closes in this one
    // call.
    serializeStringUtf16Chunk(origin, static_cast<int>(origin.size()));
}

void Serializer::serializeComplexType(qint8 code)
{
    checkMessageUnfinished();
    writeByte(static_cast<char>(code));
}

void Serializer::flush()
{
    const int length = position;
    // Reset before the write, so a write that raises still drops the waiting bytes.
    position = 0;
    connection->write(buffer.constData(), 0, length);
}

void Serializer::checkMessageUnfinished()
{
    if (state != NoChunkedValue)
        HostEndException::critical("Unfinieshed message");
}

void Serializer::writeByte(char byte)
{
    // The buffer is flushed whenever it fills, so position is below the buffer's size on entry.
    buffer.data()[position++] = byte;
    if (position == buffer.size())
        flush();
}

void Serializer::writeInt32(qint32 value)
{
    // Lowest byte first. For example, 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        writeByte(static_cast<char>(static_cast<quint32>(value) >> shift));
}

void Serializer::writeInt64(qint64 value)
{
    for (int shift = 0; shift < 64; shift += 8)
        writeByte(static_cast<char>(static_cast<quint64>(value) >> shift));
}

void Serializer::writeChar16(char16_t unit)
{
    writeByte(static_cast<char>(unit & 0xff));
    writeByte(static_cast<char>(unit >> 8));
}

void Serializer::writeStringUtf16Chunk(const QString &chunk)
{
    const char16_t *next = reinterpret_cast<const char16_t *>(chunk.utf16());
    qsizetype remaining = chunk.size();
    while (remaining > 0) {
        // With one byte left, a unit cannot fit whole, so the buffer is sent first.
        if (freeBytes() < 2) {
            flush();
            continue;
        }
        // Takes as many whole units as fit and converts them in one pass. For example, 7 free
        // bytes take 3 units.
        const qsizetype run = std::min<qsizetype>(remaining, freeBytes() / 2);
        qToLittleEndian<quint16>(next, run, buffer.data() + position);
        position += static_cast<int>(run * 2);
        next += run;
        remaining -= run;
        if (position == buffer.size())
            flush();
    }
}

void Serializer::writeByteArrayChunk(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // Strictly less: a chunk that exactly fills the buffer takes the path below, which flushes it.
    if (size < freeBytes()) {
        std::memcpy(buffer.data() + position, bytes.constData(), static_cast<std::size_t>(size));
        position += static_cast<int>(size);
        return;
    }
    // Fill and send the buffer, then send whole buffer-size pieces straight from the decoded bytes.
    qsizetype done = freeBytes();
    std::memcpy(buffer.data() + position, bytes.constData(), static_cast<std::size_t>(done));
    position = static_cast<int>(buffer.size());
    flush();
    const qsizetype piece = buffer.size();
    // With a buffer of 8, position 3 and 20 bytes: 5 bytes fill the buffer and are flushed, 8 go
    // out directly (done is 13), and the last 7 are kept.
    while (size - done >= piece) {
        connection->write(bytes.constData(), static_cast<int>(done), static_cast<int>(piece));
        done += piece;
    }
    // The rest is smaller than a piece, so it fits, and position stays below the buffer's size.
    std::memcpy(buffer.data(), bytes.constData() + done, static_cast<std::size_t>(size - done));
    position = static_cast<int>(size - done);
}

} // namespace nm
