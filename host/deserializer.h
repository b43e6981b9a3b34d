#pragma once

#include "datatype.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QThread>
#include <functional>

namespace nm {

class IoConnection;

// The host's reader thread of the binary value stream from the application: answers the application's
// protocol version with the page's launch reply, then turns every value into one or more JSON messages for
// the page. Ends when the application closes the connection; every malformed value is a critical message.
class Deserializer : public QThread
{
public:
    // Sends one message to the page (numbered by the channel).
    using MessageWriter = std::function<void(const QJsonObject &message)>;
    // Sends the page's launch reply.
    using LaunchReplySender = std::function<void(const QString &code, int protocolVersion, const QString &token)>;

    // Largest frame text a browser takes from a host; every message sent stays below it.
    static constexpr int maxFrameTextSize = 1048576;
    static constexpr int maxStringChunkUnits = 450000;
    // A multiple of 3: every chunk but the last is Base64 without padding.
    static constexpr int maxByteArrayChunkBytes = 399999;

    Deserializer(IoConnection *connection, int minVersion, int maxVersion, MessageWriter writeMessage,
            LaunchReplySender sendLaunchResp);

    // Reads one value and sends its messages.
    void deserialize();

protected:
    // The handshake, then deserialize() until the channel ends.
    void run() override;

private:
    qint8 read();
    qint32 readInt32();
    qint64 readInt64();
    QString readUtf16ChunkL(int n);
    QString readByteArrayChunk(int n);
    void refill();
    void deserializeString();
    void deserializeByteArray();
    qint32 readChunkedCount(DataType code, const char *invalidCountMessage);
    void sendStringChunk(const QString &chunk, bool last);
    void sendChunk(int code, const QString &value, bool last);

    IoConnection *connection;
    int minVersion;
    int maxVersion;
    QByteArray buffer;
    int position = 0;
    int filled = 0;
    MessageWriter writeMessage;
    LaunchReplySender sendLaunchResp;
};

} // namespace nm
