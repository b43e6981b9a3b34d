/*
 * Drives the Deserializer thread over scripted byte streams and checks what it hands to the page.
 * runReader wires a FragmentConnection, which releases the stream in chosen piece sizes, to a
 * reader whose two callbacks feed a PageSink, while a MessageCapture collects log output. After
 * the thread ends, runReader reports the messages, log lines, close count and whether every byte
 * was read. Tests prepend the handshake, so the launch reply comes first, then compare the rest
 * against tables under many cuts. Chunked strings and byte arrays are also checked against the
 * reader's frame-size limit, and one test reads a Serializer's output over a socket pair.
 */
#include "deserializer.h"
#include "messagecapture.h"
#include "serializer.h"
#include "streamtestsupport.h"
#include "testsupport.h"
#include "unixdomainsocketconnection.h"

#include <QJsonArray>
#include <sys/socket.h>

using namespace nm;

using kavlo::test::FragmentConnection;
using kavlo::test::hex;
using kavlo::test::MessageCapture;
using kavlo::test::PageSink;

namespace {

// Same bytes as the "version 1" row of handshake_data, which the reader accepts under runReader's
// default range 1..1; the value tests prepend it so their rows start after an accepted handshake.
const QByteArray kHandshake = QByteArray::fromHex("0201000000");

struct Outcome
{
    // Page messages in the order the sink received them, the launch reply first when there is one.
    QList<QJsonObject> messages;
    // Log lines the capture collected; an empty list means the reader logged nothing.
    QStringList logged;
    // How often the reader closed the connection: the tables expect 1 after a normal end and 0
    // after a refused handshake or a critical error.
    int closeCalls = 0;
    // True only when the connection's read position reached the end of the stream.
    bool consumedAll = false;
};

// Runs a reader over `stream` as the application would send it, cut into the given pieces.
Outcome runReader(
        const QByteArray &stream, const QList<int> &fragments, int bufferSize, int minVersion = 1, int maxVersion = 1)
{
    // bufferSize becomes the preferred read buffer size; the stream comes out in pieces of
    // `fragments`, cycling through the list and capped by each requested length, so an empty list
    // means whole reads.
    FragmentConnection connection(stream, fragments, bufferSize);
    PageSink sink;
    // Collects every log message and does not pass it on, so a test can compare the log exactly.
    MessageCapture capture(MessageCapture::Kind::All, MessageCapture::Forwarding::Swallow);
    Deserializer reader(
            &connection, minVersion, maxVersion, [&](const QJsonObject &m) { sink.writeMessage(m); },
            [&](const QString &code, int version, const QString &token) { sink.sendLaunchResp(code, version, token); });
    // The reader runs as its own thread; it ends once the FragmentConnection throws
    // ClosedChannelException at the end of the stream.
    reader.start();
    // A minute without an end aborts the whole test program instead of letting it hang.
    if (!reader.wait(60000))
        qFatal("the reader did not end");
    // The sink is read only after the thread has ended, so its list is complete.
    return Outcome{ sink.taken(), capture.messages(), connection.closeCalls,
        connection.position == connection.stream.size() };
}

// A launch reply as PageSink records it: VL0 with the accepted version, or VL211 with version 0
// for a refused handshake, as the handshake table uses them.
QJsonObject launchReply(const char *code, int version)
{
    return QJsonObject{ { "op", "launch" }, { "code", code }, { "protocolVersion", version }, { "token", "" } };
}

// The message a nil value produces; a test expects it after another value to show that reading
// went on.
QJsonObject nilMessage()
{
    return QJsonObject{ { "op", 0 } };
}

// Turns a table's JSON array text into messages; text that is not an array gives an empty list,
// and elements that are not objects become empty objects.
QList<QJsonObject> parseMessages(const QByteArray &json)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array())
        list.append(value.toObject());
    return list;
}

// The frame text the channel writes for a message, with the largest "jSeq" it can carry.
qsizetype frameTextSize(QJsonObject message)
{
    // With the largest int as "jSeq", the size is the most this chunk can take once the channel
    // numbers it, so a chunk that passes fits under any sequence number.
    message.insert("jSeq", std::numeric_limits<int>::max());
    return QJsonDocument(message).toJson(QJsonDocument::Indented).size();
}

QByteArray utf16Value(const QString &text)
{
    // Type code 09, a 4-byte count of UTF-16 units in host byte order, then the units; the count
    // is units, not bytes, so "ab" gives count 2 followed by four bytes.
    QByteArray bytes = hex("09");
    const qint32 count = static_cast<qint32>(text.size());
    bytes.append(reinterpret_cast<const char *>(&count), 4);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray byteArrayValue(const QByteArray &data)
{
    // Type code 0a, a 4-byte count of bytes in host byte order, then the raw bytes.
    QByteArray bytes = hex("0a");
    const qint32 count = static_cast<qint32>(data.size());
    bytes.append(reinterpret_cast<const char *>(&count), 4);
    return bytes + data;
}

// Checks the chunks of one string or byte array: "end" only on the last, each frame within the browsers'
// limit; returns the joined values.
QString joinChunks(const QList<QJsonObject> &messages, int op)
{
    QString joined;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QJsonObject &message = messages.at(i);
        // Each chunk must carry the expected op, and only the last may contain "end"; an early end
        // or a missing final end fails the test at once.
        if (message.value("op").toInt() != op || message.contains("end") != (i == messages.size() - 1)) {
            // qFail records the failure for the running test function; the helper then returns at
            // once.
            QTest::qFail("unexpected chunk", __FILE__, __LINE__);
            return QString();
        }
        // Checked with the largest "jSeq" inserted, against the limit the reader itself declares.
        if (frameTextSize(message) > Deserializer::maxFrameTextSize) {
            QTest::qFail("frame above the browsers' limit", __FILE__, __LINE__);
            return QString();
        }
        // For op 10 the values are base64 text, so the joined string is concatenated base64 and
        // the caller decodes the chunks on its own.
        joined += message.value("value").toString();
    }
    return joined;
}

} // namespace

// Each *_data function fills a table that the slot of the same name then runs once per row.
class TestDeserializer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handshake_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("minVersion");
        QTest::addColumn<int>("maxVersion");
        QTest::addColumn<QList<QJsonObject>>("expected");
        // closeCalls is 1 when the reader ran to the end of an accepted or empty stream, and 0
        // when it refused the handshake and stopped.
        QTest::addColumn<int>("closeCalls");

        using List = QList<QJsonObject>;
        QTest::newRow("version 1") << hex("0201000000") << 1 << 1 << List{ launchReply("VL0", 1) } << 1;
        QTest::newRow("version 3 in 1..3") << hex("0203000000") << 1 << 3 << List{ launchReply("VL0", 3) } << 1;
        // Nothing after a refused answer is read: the nil that follows gives no message.
        QTest::newRow("version 2") << hex("020200000000") << 1 << 1 << List{ launchReply("VL211", 0) } << 0;
        // Version 0 is refused even though the allowed range 0..1 contains it.
        QTest::newRow("version 0 is never accepted")
                << hex("0200000000") << 0 << 1 << List{ launchReply("VL211", 0) } << 0;
        QTest::newRow("negative version") << hex("02ffffffff") << 1 << 1 << List{ launchReply("VL211", 0) } << 0;
        // The handshake must start with an integer value; a nil or a long first draws the refusal
        // and no message for the value.
        QTest::newRow("first value nil") << hex("000201000000") << 1 << 1 << List{ launchReply("VL211", 0) } << 0;
        QTest::newRow("first value a long")
                << hex("030100000000000000") << 1 << 1 << List{ launchReply("VL211", 0) } << 0;
        // With no bytes at all no reply is sent, yet the reader still closes the connection once.
        QTest::newRow("closed before answering") << QByteArray() << 1 << 1 << List{} << 1;
        // A stream that ends part-way through the version behaves like an empty one.
        QTest::newRow("closed inside the version") << hex("0201") << 1 << 1 << List{} << 1;
    }

    void handshake()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, minVersion);
        QFETCH(int, maxVersion);
        QFETCH(QList<QJsonObject>, expected);
        QFETCH(int, closeCalls);
        // Each row runs with whole reads and with one-byte pieces, so the result cannot depend on
        // how the handshake arrives.
        for (const QList<int> &fragments : QList<QList<int>>{ {}, { 1 } }) {
            const Outcome outcome = runReader(stream, fragments, 4096, minVersion, maxVersion);
            QCOMPARE(outcome.messages, expected);
            QCOMPARE(outcome.closeCalls, closeCalls);
            // The handshake never logs, whether it is accepted or refused.
            QCOMPARE(outcome.logged, QStringList());
        }
    }

    // critical is the one log line a row expects, empty for none; a row with an error lists only
    // the messages produced before it.
    void values_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QString>("critical");

        QTest::newRow("nil") << hex("00") << QByteArray(R"([{"op":0}])") << "";
        QTest::newRow("booleans") << hex("0100010101ff") << QByteArray(R"([{"op":1,"value":false},
                {"op":1,"value":true},{"op":1,"value":true}])")
                                  << "";
        QTest::newRow("integers") << hex("020100000002feffffff0200000080") << QByteArray(R"([{"op":2,"value":1},
                {"op":2,"value":-2},{"op":2,"value":-2147483648}])")
                                  << "";
        // Longs reach the page as decimal text, so a value like the largest long keeps every digit
        // that a JSON number would lose.
        QTest::newRow("longs as decimal text")
                << hex("03feffffffffffffff03ffffffffffffff7f") << QByteArray(R"([{"op":3,"value":"-2"},
                {"op":3,"value":"9223372036854775807"}])")
                << "";
        QTest::newRow("doubles") << hex("05000000000000f83f05000000000000f0bf")
                                 << QByteArray(R"([{"op":5,"value":1.5},{"op":5,"value":-1}])") << "";
        // A char value becomes a string of one UTF-16 unit.
        QTest::newRow("char") << hex("07ac20") << QByteArray(R"([{"op":7,"value":"€"}])") << "";
        QTest::newRow("string") << hex("090200000061006200") << QByteArray(R"([{"op":9,"value":"ab","end":true}])")
                                << "";
        // The two units of a pair come out together as one character.
        QTest::newRow("string with a surrogate pair")
                << hex("09020000003dd800de") << QByteArray(R"([{"op":9,"value":"😀","end":true}])") << "";
        QTest::newRow("empty string") << hex("0900000000") << QByteArray(R"([{"op":9,"value":"","end":true}])") << "";
        // Byte arrays reach the page as base64 text, padded when the length is not a multiple of
        // three, as the next row shows.
        QTest::newRow("byte array") << hex("0a03000000010203") << QByteArray(R"([{"op":10,"value":"AQID","end":true}])")
                                    << "";
        QTest::newRow("byte array with padding")
                << hex("0a0100000000") << QByteArray(R"([{"op":10,"value":"AA==","end":true}])") << "";
        QTest::newRow("empty byte array")
                << hex("0a00000000") << QByteArray(R"([{"op":10,"value":"","end":true}])") << "";
        // These codes give an op-only message and read nothing after the code byte; the nil
        // between them shows that the next byte starts a new value.
        QTest::newRow("markers -1, -6 and -128 read nothing more")
                << hex("fffa0080") << QByteArray(R"([{"op":-1},{"op":-6},{"op":0},{"op":-128}])") << "";
        // A negative length is critical: reading stops, the line is logged, and the reader does
        // not close the connection.
        QTest::newRow("string length -1") << hex("09ffffffff") << QByteArray("[]") << "Invalid string length";
        // The leading nil shows that messages read before an error are still delivered.
        QTest::newRow("byte array length -1")
                << hex("000affffffff") << QByteArray(R"([{"op":0}])") << "Invalid array length length";
        // Unsupported codes are critical too; the expected text keeps its doubled space and quotes
        // exactly.
        QTest::newRow("code 4") << hex("04") << QByteArray("[]")
                                << "Velto deserialization error: Unsupported datatype code:  \"4\"";
        QTest::newRow("code 6") << hex("0006") << QByteArray(R"([{"op":0}])")
                                << "Velto deserialization error: Unsupported datatype code:  \"6\"";
        QTest::newRow("code 8") << hex("08") << QByteArray("[]")
                                << "Velto deserialization error: Unsupported datatype code:  \"8\"";
        QTest::newRow("code 11") << hex("0b") << QByteArray("[]")
                                 << "Velto deserialization error: Unsupported datatype code:  \"11\"";
        QTest::newRow("code 127") << hex("7f") << QByteArray("[]")
                                  << "Velto deserialization error: Unsupported datatype code:  \"127\"";
    }

    // Every table row read through awkward cuts of the stream and of the reader's buffer: pieces of one byte,
    // pieces that split every number and unit, a buffer of one byte.
    void values()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, messages);
        QFETCH(QString, critical);
        // Every stream starts with kHandshake, so the accepted launch reply is the first message.
        QList<QJsonObject> expected{ launchReply("VL0", 1) };
        expected += parseMessages(messages);
        const QStringList expectedLog = critical.isEmpty() ? QStringList() : QStringList{ critical };
        // Patterns repeat, so {2, 3} cuts at 2, 5, 7, 10, ..., and {5, 1, 7} moves the cut points
        // across every multi-byte field.
        const QList<QList<int>> cuts{ {}, { 1 }, { 2, 3 }, { 5, 1, 7 }, { 3 } };
        // Buffers of 1, 3 and 4 bytes are smaller than the 4- and 8-byte numbers, forcing the
        // reader to refill in the middle of a value.
        for (int bufferSize : { 4096, 1, 3, 4 }) {
            for (const QList<int> &fragments : cuts) {
                const Outcome outcome = runReader(kHandshake + stream, fragments, bufferSize);
                // Names the combination in a failure message, e.g. "buffer 3, pieces 2 3".
                QByteArray where = "buffer " + QByteArray::number(bufferSize) + ", pieces";
                for (int piece : fragments)
                    where += " " + QByteArray::number(piece);
                QVERIFY2(outcome.messages == expected, where.constData());
                QVERIFY2(outcome.logged == expectedLog, where.constData());
                // A normal end closes the connection once; after a critical error the reader stops
                // without closing it.
                QVERIFY2(outcome.closeCalls == (critical.isEmpty() ? 1 : 0), where.constData());
            }
        }
    }

    // The lone surrogate goes out as it came; the value after the string is read from the next byte.
    void loneHighSurrogateLast()
    {
        // The string value is 'a' followed by a high surrogate with no low one after it, read one
        // byte at a time through a 3-byte buffer.
        const Outcome outcome = runReader(kHandshake + hex("0902000000610000d800"), { 1 }, 3);
        // The launch reply, the string's single chunk, and the nil after it.
        QCOMPARE(outcome.messages.size(), 3);
        const QJsonObject chunk = outcome.messages.at(1);
        QCOMPARE(chunk.value("value").toString(), QString(QLatin1Char('a')) + QChar(0xd800));
        QCOMPARE(chunk.value("end"), QJsonValue(true));
        QCOMPARE(outcome.messages.at(2), nilMessage());
    }

    // chunkUnits lists the unit count of each emitted chunk; the rows pin the split at 450000
    // units and show that it never falls inside a surrogate pair.
    void stringChunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("chunkUnits");

        QTest::newRow("450000 units") << QString(450000, QLatin1Char('a')) << QList<int>{ 450000 };
        QTest::newRow("450001 units") << QString(450001, QLatin1Char('a')) << QList<int>{ 450000, 1 };
        QString pairOnBoundary(450001, QLatin1Char('a'));
        // The pair sits on units 449999 and 450000, across the split, so keeping it whole gives
        // one chunk of 450001 instead of 450000 + 1.
        pairOnBoundary[449999] = QChar(0xd83d);
        pairOnBoundary[450000] = QChar(0xde00);
        QTest::newRow("surrogate pair on the boundary") << pairOnBoundary << QList<int>{ 450001 };
        QString pairOnBoundaryAndMore = pairOnBoundary + QStringLiteral("bc");
        QTest::newRow("surrogate pair on the boundary, more after") << pairOnBoundaryAndMore << QList<int>{ 450001, 2 };
        QString lowOnBoundary(450001, QLatin1Char('a'));
        // A low surrogate with no high one before it is no pair, so the split stays at 450000.
        lowOnBoundary[450000] = QChar(0xde00);
        QTest::newRow("low surrogate after the boundary") << lowOnBoundary << QList<int>{ 450000, 1 };
    }

    void stringChunks()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, chunkUnits);
        // Whole reads, then 4093-byte pieces into an 8191-byte buffer, so the units and the count
        // are cut across reads.
        for (const QList<int> &fragments : QList<QList<int>>{ {}, { 4093 } }) {
            const Outcome outcome = runReader(kHandshake + utf16Value(text), fragments, 8191);
            // mid(1) drops the launch reply.
            const QList<QJsonObject> chunks = outcome.messages.mid(1);
            QList<int> sizes;
            for (const QJsonObject &chunk : chunks)
                sizes.append(static_cast<int>(chunk.value("value").toString().size()));
            QCOMPARE(sizes, chunkUnits);
            QCOMPARE(joinChunks(chunks, 9), text);
        }
    }

    void byteArrayChunks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("chunkBytes");

        // The rows pin a chunk at 399999 bytes: 400000 bytes give one full chunk and one of 1
        // byte, and 1 MiB gives 1048576 - 2 × 399999 = 248578 for the last.
        QTest::newRow("399999 bytes") << 399999 << QList<int>{ 399999 };
        QTest::newRow("400000 bytes") << 400000 << QList<int>{ 399999, 1 };
        QTest::newRow("1 MiB") << 1048576 << QList<int>{ 399999, 399999, 248578 };
    }

    void byteArrayChunks()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, chunkBytes);
        QByteArray data(size, Qt::Uninitialized);
        // Varying bytes, so that a chunk placed in the wrong order changes the joined data.
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 131) ^ (i >> 9));
        // 7001-byte pieces into a 65536-byte buffer cut the data at points unrelated to the chunk
        // size.
        const Outcome outcome = runReader(kHandshake + byteArrayValue(data), { 7001 }, 65536);
        const QList<QJsonObject> chunks = outcome.messages.mid(1);
        QByteArray joined;
        QList<int> sizes;
        for (const QJsonObject &chunk : chunks) {
            const QByteArray bytes = QByteArray::fromBase64(chunk.value("value").toString().toLatin1());
            sizes.append(static_cast<int>(bytes.size()));
            joined += bytes;
        }
        QCOMPARE(sizes, chunkBytes);
        // Called only for its checks on the op, the "end" flag and the frame size; the base64 text
        // it returns is not needed.
        joinChunks(chunks, 10);
        QVERIFY(joined == data);
    }

    // Escaped or multi-byte text would pass the browsers' limit for one message: such chunks are split
    // further, never inside a surrogate pair, and the page joins them back.
    void stringsWithinFrameLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minimumFrames");

        // minimumFrames is a lower bound: JSON escapes U+0001 as six characters, so the same unit
        // count produces far more frame text than plain letters.
        QTest::newRow("450000 x U+0001") << QString(450000, QChar(1)) << 3;
        QTest::newRow("450000 CJK units") << QString(450000, QChar(0x4e2d)) << 2;
        QTest::newRow("450000 quotes") << QString(450000, QLatin1Char('"')) << 1;
        QString pairs;
        for (int i = 0; i < 225000; ++i)
            pairs += QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("surrogate pairs") << pairs << 1;
        QString mixed;
        for (int i = 0; i < 150000; ++i)
            mixed += QString::fromUtf8("\xf0\x9f\x98\x80") + QChar(0x4e2d);
        QTest::newRow("pairs among CJK") << mixed << 1;
    }

    void stringsWithinFrameLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, minimumFrames);
        // No cuts and a large buffer, so only the frame limit decides the splits.
        const Outcome outcome = runReader(kHandshake + utf16Value(text), {}, 212992);
        const QList<QJsonObject> chunks = outcome.messages.mid(1);
        QVERIFY(chunks.size() >= minimumFrames);
        QCOMPARE(joinChunks(chunks, 9), text);
        for (const QJsonObject &chunk : chunks) {
            const QString value = chunk.value("value").toString();
            // No chunk may be empty or end on a high surrogate, so every pair stays within one
            // chunk.
            QVERIFY(!value.isEmpty());
            QVERIFY(!value.back().isHighSurrogate());
        }
    }

    // Every UTF-16 unit, lone surrogates and one pair included, over 1 MiB of frame text in one chunk: the
    // first frame is full to within a few bytes, so the reader counts the channel's JSON text exactly.
    void everyUnitCountedAsTheChannelWritesIt()
    {
        // Every unit from 0 to 0xffff; only 0xdbff followed by 0xdc00 forms a pair, and every
        // other surrogate stands alone.
        QString allUnits(65536, Qt::Uninitialized);
        for (int unit = 0; unit < 65536; ++unit)
            allUnits[unit] = QChar(static_cast<char16_t>(unit));
        // Six copies, 393216 units, whose escaped text the reader must split into exactly two
        // frames.
        const QString text = allUnits.repeated(6);
        const Outcome outcome = runReader(kHandshake + utf16Value(text), {}, 212992);
        const QList<QJsonObject> chunks = outcome.messages.mid(1);
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(joinChunks(chunks, 9), text);
        // A first frame within 300 bytes of the limit shows that the reader's count of the JSON
        // text is exact; an overestimate would split earlier.
        QVERIFY(frameTextSize(chunks.first()) > Deserializer::maxFrameTextSize - 300);
    }

    // The writer's stream read back by the reader over a real socket: both halves speak one format.
    void writerAndReaderAgree()
    {
        int fds[2];
        // A connected pair of Unix stream sockets: what the Serializer writes into one end, the
        // Deserializer reads from the other.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UnixDomainSocketConnection writerEnd(fds[0]);
        UnixDomainSocketConnection readerEnd(fds[1]);
        PageSink sink;
        Deserializer reader(
                &readerEnd, 1, 1, [&](const QJsonObject &m) { sink.writeMessage(m); },
                [&](const QString &code, int version, const QString &token) {
                    sink.sendLaunchResp(code, version, token);
                });
        reader.start();

        QByteArray data(1048576, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i % 251);
        Serializer writer(&writerEnd);
        // The integer 1, flushed on its own, is the handshake, answered by the VL0 reply with
        // version 1 checked below.
        writer.serializeInteger(1);
        writer.flush();
        writer.serializeBool(true);
        writer.serializeLong(-5);
        writer.serializeDouble(0.25);
        writer.serializeChar16(QChar(0x10d));
        // Shows up on the page as the op-only message {"op":-2}.
        writer.serializeComplexType(-2);
        // The first chunk passes 11, the total of 6 + 3 + 2 units, and the later chunks pass -1;
        // the reader emits the whole string as one message with "end".
        writer.serializeStringUtf16Chunk(QStringLiteral("Dobrý "), 11);
        writer.serializeStringUtf16Chunk(QStringLiteral("deň"), -1);
        writer.serializeStringUtf16Chunk(QStringLiteral("!!"), -1);
        // 1 MiB as base64 text together with its decoded size; the reader splits it into three
        // page chunks.
        writer.serializeByteArrayBase64Chunk(QString::fromLatin1(data.toBase64()), static_cast<int>(data.size()));
        writer.serializeNil();
        writer.flush();
        // Closing the writing end ends the reader's stream, which lets its thread finish.
        writerEnd.close();
        QVERIFY(reader.wait(30000));

        QList<QJsonObject> messages = sink.taken();
        // The launch reply, six single messages including the whole string, three byte-array
        // chunks and the nil.
        QCOMPARE(messages.size(), 1 + 6 + 3 + 1);
        QCOMPARE(messages.at(0), launchReply("VL0", 1));
        const QList<QJsonObject> scalars = parseMessages(R"([{"op":1,"value":true},{"op":3,"value":"-5"},
                {"op":5,"value":0.25},{"op":7,"value":"č"},{"op":-2},{"op":9,"value":"Dobrý deň!!","end":true}])");
        QCOMPARE(messages.mid(1, 6), scalars);
        QByteArray joined;
        for (const QJsonObject &chunk : messages.mid(7, 3))
            joined += QByteArray::fromBase64(chunk.value("value").toString().toLatin1());
        QVERIFY(joined == data);
        QCOMPARE(messages.last(), nilMessage());
        // The reader closed its own end after the stream ended.
        QVERIFY(readerEnd.isClosed());
    }
};

KAVLO_TEST_MAIN(TestDeserializer)
#include "tst_deserializer.moc"
