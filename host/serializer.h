#pragma once

#include "datatype.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>

namespace nm {

class IoConnection;

// Writes the page's values onto the binary value stream to the application. Values collect in a buffer of
// the socket's send-buffer size; a full buffer and flush() go out through the connection. Strings and byte
// arrays arrive in chunks: the first chunk declares the whole length, later ones continue the open value; while
// one is open, any other value ends the host with "Unfinieshed message", and a chunk that would pass the declared
// length ends it with "Invalid state", before any byte of it is written. Used by the host's main thread only.
class Serializer
{
public:
    explicit Serializer(IoConnection *connection);

    void serializeNil();
    void serializeBool(bool value);
    void serializeInteger(qint32 value);
    void serializeLong(qint64 value);
    void serializeDouble(double value);
    void serializeChar16(QChar value);
    // `length` >= 0 opens a string of that many units, a negative one continues the open string. True once
    // the declared count is reached.
    bool serializeStringUtf16Chunk(const QString &chunk, int length);
    // The same for byte arrays: `length` counts decoded bytes, chunks are Base64 text.
    bool serializeByteArrayBase64Chunk(const QString &base64Chunk, int length);
    void serializeOrigin(const QString &origin);
    void serializeComplexType(qint8 code);
    // The waiting bytes are dropped also when the write raises.
    void flush();
    void checkMessageUnfinished();

private:
    enum State {
        NoChunkedValue = 0,
        StringOpen = 1,
        ByteArrayOpen = 2,
    };

    bool serializeChunk(State open, DataType code, qint64 &remaining, int length, qint64 chunkSize,
            const std::function<void()> &appendChunk);
    void writeByte(char byte);
    void writeInt32(qint32 value);
    void writeInt64(qint64 value);
    void writeChar16(char16_t unit);
    void writeStringUtf16Chunk(const QString &chunk);
    void writeByteArrayChunk(const QByteArray &bytes);
    int freeBytes() const { return static_cast<int>(buffer.size()) - position; }

    int state = NoChunkedValue;
    IoConnection *connection;
    QByteArray buffer;
    int position = 0;
    // Units or bytes of the open string or byte array still to come. Kept per writer, so that a value left
    // open on one connection cannot disturb the next.
    qint64 stringRemaining = 0;
    qint64 byteArrayRemaining = 0;
};

} // namespace nm
