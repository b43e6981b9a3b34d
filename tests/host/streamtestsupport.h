#pragma once

#include "closedchannelexception.h"
#include "ioconnection.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstring>

namespace kavlo::test {

// Records every write as one piece, so that tests see how the bytes were cut; can be made to fail.
class RecordingConnection : public nm::IoConnection
{
public:
    explicit RecordingConnection(int writeBufferSize) : writeBufferSize(writeBufferSize) { }

    int getPreferredReadBufferSize() override { return writeBufferSize; }
    int getPreferredlWriteBufferSize() override { return writeBufferSize; }
    void write(const char *buffer, int offset, int length) override
    {
        if (failWrites)
            throw nm::ClosedChannelException();
        writes.append(QByteArray(buffer + offset, length));
    }
    int read(char *, int, int) override { throw nm::ClosedChannelException(); }
    void close() override { closed = true; }
    bool isClosed() override { return closed; }

    QByteArray all() const { return writes.join(); }

    int writeBufferSize;
    bool failWrites = false;
    bool closed = false;
    QList<QByteArray> writes;
};

// Hands out a fixed byte stream in pieces of the given sizes (repeating the pattern), then reports the end
// of the channel, as a peer that closes after its last byte.
class FragmentConnection : public nm::IoConnection
{
public:
    FragmentConnection(const QByteArray &stream, QList<int> fragments, int readBufferSize)
        : stream(stream), fragments(std::move(fragments)), readBufferSize(readBufferSize)
    { }

    int getPreferredReadBufferSize() override { return readBufferSize; }
    int getPreferredlWriteBufferSize() override { return readBufferSize; }
    void write(const char *, int, int) override { }
    int read(char *buffer, int offset, int length) override
    {
        if (closed || position >= stream.size())
            throw nm::ClosedChannelException();
        int piece = fragments.isEmpty() ? length : fragments.at(nextFragment++ % fragments.size());
        piece = std::min({ piece, length, static_cast<int>(stream.size() - position) });
        piece = std::max(piece, 1);
        std::memcpy(buffer + offset, stream.constData() + position, static_cast<std::size_t>(piece));
        position += piece;
        return piece;
    }
    void close() override
    {
        closed = true;
        ++closeCalls;
    }
    bool isClosed() override { return closed; }

    QByteArray stream;
    QList<int> fragments;
    int readBufferSize;
    qsizetype position = 0;
    int nextFragment = 0;
    bool closed = false;
    int closeCalls = 0;
};

// What the reader sends towards the page, in order: messages and launch replies (as {"op": "launch"} with
// code, version and token, the way the host's reply carries them).
class PageSink
{
public:
    void writeMessage(const QJsonObject &message)
    {
        QMutexLocker locker(&mutex);
        messages.append(message);
    }
    void sendLaunchResp(const QString &code, int protocolVersion, const QString &token)
    {
        writeMessage(QJsonObject{ { QStringLiteral("op"), QStringLiteral("launch") }, { QStringLiteral("code"), code },
                { QStringLiteral("protocolVersion"), protocolVersion }, { QStringLiteral("token"), token } });
    }
    QList<QJsonObject> taken()
    {
        QMutexLocker locker(&mutex);
        return messages;
    }

private:
    QMutex mutex;
    QList<QJsonObject> messages;
};

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

} // namespace kavlo::test
