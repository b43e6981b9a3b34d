/*
 * Tests the Serializer, which writes tagged binary values to a connection through a buffer of
 * fixed size. Each row of data is a Steps function that drives one Serializer; the test runs it on
 * a RecordingConnection of a chosen buffer size, flushes, and compares the recorded writes byte
 * for byte. A string or byte array declares its total count with its first chunk, and later chunks
 * pass -1. While such a value is open, the serializer refuses anything else by throwing
 * HostEndException with a critical message. Nothing leaves before flush() unless the buffer fills.
 */
#include "closedchannelexception.h"
#include "hostendexception.h"
#include "messagecapture.h"
#include "serializer.h"
#include "streamtestsupport.h"
#include "testsupport.h"

using namespace nm;

using kavlo::test::hex;
using kavlo::test::MessageCapture;
using kavlo::test::RecordingConnection;

namespace {
using Steps = void (*)(Serializer &);
}
// Steps is a plain function pointer, so captureless lambdas convert to it; the metatype lets
// addColumn and QFETCH carry it as test data, and a null Steps stands for "no opening".
Q_DECLARE_METATYPE(Steps)

class TestSerializer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each value is a one-byte tag followed by a little-endian payload: 02 and four bytes for an
    // integer, 03 and eight for a long, 05 and an IEEE double, 07 and one UTF-16 unit, 09 and a
    // four-byte unit count followed by the units, 0a and a four-byte byte count followed by the
    // bytes.
    void values_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("nil") << Steps([](Serializer &s) { s.serializeNil(); }) << hex("00");
        QTest::newRow("true") << Steps([](Serializer &s) { s.serializeBool(true); }) << hex("0101");
        QTest::newRow("false") << Steps([](Serializer &s) { s.serializeBool(false); }) << hex("0100");
        QTest::newRow("protocol announcement")
                << Steps([](Serializer &s) { s.serializeInteger(1); }) << hex("0201000000");
        QTest::newRow("integer -2") << Steps([](Serializer &s) { s.serializeInteger(-2); }) << hex("02feffffff");
        // The minimum is 0x80000000, which is written low byte first as 00 00 00 80.
        QTest::newRow("integer minimum") << Steps([](Serializer &s) {
            s.serializeInteger(std::numeric_limits<qint32>::min());
        }) << hex("0200000080");
        QTest::newRow("long -2") << Steps([](Serializer &s) { s.serializeLong(-2); }) << hex("03feffffffffffffff");
        QTest::newRow("long 0x0102030405060708")
                << Steps([](Serializer &s) { s.serializeLong(0x0102030405060708); }) << hex("030807060504030201");
        QTest::newRow("double 1.5") << Steps([](Serializer &s) { s.serializeDouble(1.5); })
                                    << hex("05000000000000f83f");
        // Negative zero keeps its sign bit, so the last byte is 80.
        QTest::newRow("double -0") << Steps([](Serializer &s) { s.serializeDouble(-0.0); })
                                   << hex("050000000000000080");
        QTest::newRow("char euro") << Steps([](Serializer &s) { s.serializeChar16(QChar(0x20ac)); }) << hex("07ac20");
        // The second argument is the total unit count; the call returns true once that many units
        // have been written.
        QTest::newRow("string ab, one chunk")
                << Steps([](Serializer &s) { QVERIFY(s.serializeStringUtf16Chunk(QStringLiteral("ab"), 2)); })
                << hex("090200000061006200");
        // The first chunk declares 2 but carries 1, so it returns false; the -1 continuation
        // supplies the last unit and returns true.
        QTest::newRow("string ab, two chunks") << Steps([](Serializer &s) {
            QVERIFY(!s.serializeStringUtf16Chunk(QStringLiteral("a"), 2));
            QVERIFY(s.serializeStringUtf16Chunk(QStringLiteral("b"), -1));
        }) << hex("090200000061006200");
        // U+1F600 is the pair d83d de00. Each half goes out in its own chunk as a bare unit, so
        // the split needs no joining.
        QTest::newRow("string with surrogate pair split over chunks") << Steps([](Serializer &s) {
            const QString text = QString::fromUtf8("\xf0\x9f\x98\x80");
            QVERIFY(!s.serializeStringUtf16Chunk(text.left(1), 2));
            QVERIFY(s.serializeStringUtf16Chunk(text.mid(1), -1));
        }) << hex("09020000003dd800de");
        QTest::newRow("empty string") << Steps([](Serializer &s) {
            QVERIFY(s.serializeStringUtf16Chunk(QString(), 0));
        }) << hex("0900000000");
        // An empty continuation with nothing open is accepted and writes nothing; the nil after it
        // shows that no value was left open.
        QTest::newRow("empty continuation while nothing is open") << Steps([](Serializer &s) {
            QVERIFY(s.serializeStringUtf16Chunk(QString(), -1));
            s.serializeNil();
        }) << hex("00");
        // The origin tag fa is followed by a complete string value: 09, the count 5, then the
        // units.
        QTest::newRow("origin") << Steps([](Serializer &s) { s.serializeOrigin(QStringLiteral("https")); })
                                << hex("fa090500000068007400740070007300");
        // Only the low byte of the argument is written: -3 gives fd, -128 gives 80, and -1 gives
        // ff.
        QTest::newRow("structural markers") << Steps([](Serializer &s) {
            s.serializeComplexType(-3);
            s.serializeComplexType(-128);
            s.serializeComplexType(-1);
        }) << hex("fd80ff");
        QTest::newRow("byte array, one chunk")
                << Steps([](Serializer &s) { QVERIFY(s.serializeByteArrayBase64Chunk(QStringLiteral("AQID"), 3)); })
                << hex("0a03000000010203");
        // "AQID" decodes to 01 02 03, and the space, newline, '*' and é around it are skipped
        // before decoding.
        QTest::newRow("byte array, characters outside the alphabet skipped") << Steps([](Serializer &s) {
            QVERIFY(s.serializeByteArrayBase64Chunk(QStringLiteral(" A\nQ*I\u00e9D "), 3));
        }) << hex("0a03000000010203");
        // Each chunk is decoded on its own, so padding may end every chunk: "AQ==" gives 01 and
        // "/w==" gives ff.
        QTest::newRow("byte array, two padded chunks") << Steps([](Serializer &s) {
            QVERIFY(!s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 2));
            QVERIFY(s.serializeByteArrayBase64Chunk(QStringLiteral("/w=="), -1));
        }) << hex("0a0200000001ff");
        QTest::newRow("empty byte array")
                << Steps([](Serializer &s) { QVERIFY(s.serializeByteArrayBase64Chunk(QString(), 0)); })
                << hex("0a00000000");
    }

    // Byte-exact output, with a buffer large enough to hold everything and with buffers so small that every
    // value is cut: the bytes on the connection are the same.
    void values()
    {
        QFETCH(Steps, steps);
        QFETCH(QByteArray, expected);
        // Buffers of 2, 3 and 5 bytes cut the five-byte headers at different points.
        for (int bufferSize : { 4096, 2, 3, 5 }) {
            RecordingConnection connection(bufferSize);
            Serializer serializer(&connection);
            steps(serializer);
            // A failing QVERIFY inside a lambda returns only from the lambda, so the failure is
            // checked here before comparing.
            if (QTest::currentTestFailed())
                return;
            serializer.flush();
            QCOMPARE(connection.all().toHex(), expected.toHex());
            for (const QByteArray &write : connection.writes)
                QVERIFY2(write.size() <= bufferSize, qPrintable(QString::number(bufferSize)));
        }
    }

    void nothingLeavesBeforeFlush()
    {
        RecordingConnection connection(64);
        Serializer serializer(&connection);
        // The 5 + 9 = 14 bytes fit in the 64-byte buffer, so nothing is written until flush.
        serializer.serializeInteger(1);
        serializer.serializeLong(5);
        QVERIFY(connection.writes.isEmpty());
        serializer.flush();
        QCOMPARE(connection.writes.size(), 1);
    }

    // Header and units are cut where the buffer is full, but a unit never lies in two writes.
    void stringUnitsNeverSplitAcrossWrites()
    {
        // The five-byte header fills the buffer and is sent. "a" and "b" take 4 bytes, and "c"
        // would not fit beside them, so those 4 bytes go out and "c" waits for flush.
        RecordingConnection connection(5);
        Serializer serializer(&connection);
        QVERIFY(serializer.serializeStringUtf16Chunk(QStringLiteral("abc"), 3));
        serializer.flush();
        const QList<QByteArray> expected{ hex("0903000000"), hex("61006200"), hex("6300") };
        QCOMPARE(connection.writes, expected);
    }

    // A byte array larger than the buffer: the buffer is filled and sent, whole buffer-size pieces go out
    // straight, the rest waits in the buffer.
    void largeByteArrayBypassesBuffer()
    {
        // The header fills the first 4 bytes. Its last 00 and b0 b1 b2 fill the second write, the
        // whole piece b3 to b6 goes out directly, and b7 b8 b9 stay buffered.
        RecordingConnection connection(4);
        Serializer serializer(&connection);
        const QByteArray data = hex("b0b1b2b3b4b5b6b7b8b9");
        QVERIFY(serializer.serializeByteArrayBase64Chunk(QString::fromLatin1(data.toBase64()), 10));
        const QList<QByteArray> beforeFlush{ hex("0a0a0000"), hex("00b0b1b2"), hex("b3b4b5b6") };
        QCOMPARE(connection.writes, beforeFlush);
        serializer.flush();
        QCOMPARE(connection.writes.last(), hex("b7b8b9"));
        QCOMPARE(connection.all(), hex("0a0a000000") + data);
    }

    void largeByteArrayInChunks()
    {
        RecordingConnection connection(1000);
        Serializer serializer(&connection);
        QByteArray data(100000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + i / 256);
        // 3333 is a multiple of 3, so every chunk encodes without padding except the last, which
        // has 100000 − 30 × 3333 = 10 bytes. done keeps only the last call's result.
        const int chunkBytes = 3 * 1111;
        bool done = false;
        for (int at = 0; at < data.size(); at += chunkBytes)
            done = serializer.serializeByteArrayBase64Chunk(
                    QString::fromLatin1(data.mid(at, chunkBytes).toBase64()), at == 0 ? data.size() : -1);
        QVERIFY(done);
        serializer.flush();
        QByteArray header = hex("0a");
        header += hex("a0860100"); // 100000
        QCOMPARE(connection.all(), header + data);
    }

    // Every page message is flushed as the host does; `written` is what reached the connection before the
    // refusal. The buffer holds 2 bytes, so any byte of the refused message would show there.
    void stateErrors_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<Steps>("opening");

        // The string declares 5 units and 2 are written and flushed, so 3 are outstanding when a
        // new first chunk arrives.
        QTest::newRow("new string while 3 units are outstanding") << Steps([](Serializer &s) {
            s.serializeStringUtf16Chunk(QStringLiteral("ab"), 5);
            s.flush();
            s.serializeStringUtf16Chunk(QStringLiteral("x"), 1);
        }) << "Invalid state" << hex("090500000061006200") << Steps(nullptr);
        QTest::newRow("new byte array while one is open") << Steps([](Serializer &s) {
            s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 2);
            s.flush();
            s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 1);
        }) << "Invalid state" << hex("0a0200000001") << Steps(nullptr);
        // With a 2-byte buffer, even a partly buffered header would reach the connection; the
        // empty expected output shows the count is checked before any header byte.
        QTest::newRow("more units than declared")
                << Steps([](Serializer &s) { s.serializeStringUtf16Chunk(QStringLiteral("abc"), 2); })
                << "Invalid state" << QByteArray() << Steps(nullptr);
        QTest::newRow("more bytes than declared")
                << Steps([](Serializer &s) { s.serializeByteArrayBase64Chunk(QStringLiteral("AQID"), 2); })
                << "Invalid state" << QByteArray() << Steps(nullptr);
        // The page's own bytes after the declared count would be read by the application as values.
        QTest::newRow("first chunk far beyond a length of 1") << Steps([](Serializer &s) {
            // 3000 units are checked against a declared count of 1 and refused before the header
            // is written.
            s.serializeStringUtf16Chunk(QStringLiteral("\u00fa\u0009\u0016").repeated(1000), 1);
        }) << "Invalid state" << QByteArray() << Steps(nullptr);
        // The 3000 bytes exceed the buffer, so the check must come before the direct-write path
        // seen in largeByteArrayBypassesBuffer.
        QTest::newRow("byte array far beyond its length, larger than the buffer") << Steps([](Serializer &s) {
            s.serializeByteArrayBase64Chunk(QString::fromLatin1(QByteArray(3000, '\x02').toBase64()), 1);
        }) << "Invalid state" << QByteArray() << Steps(nullptr);
        // One unit of 2 has been written, and the continuation would add 3, so the whole
        // continuation is refused, not just the surplus units.
        QTest::newRow("continuation beyond the declared count") << Steps([](Serializer &s) {
            s.serializeStringUtf16Chunk(QStringLiteral("a"), 2);
            s.flush();
            s.serializeStringUtf16Chunk(QStringLiteral("bcd"), -1);
        }) << "Invalid state" << hex("09020000006100") << Steps(nullptr);
        QTest::newRow("byte array continuation beyond the declared count") << Steps([](Serializer &s) {
            s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 2);
            s.flush();
            s.serializeByteArrayBase64Chunk(QString::fromLatin1(QByteArray(100, '\x02').toBase64()), -1);
        }) << "Invalid state" << hex("0a0200000001") << Steps(nullptr);
        // A non-empty continuation with nothing open is refused, unlike the empty one accepted in
        // values_data.
        QTest::newRow("continuation without an open string")
                << Steps([](Serializer &s) { s.serializeStringUtf16Chunk(QStringLiteral("a"), -1); }) << "Invalid state"
                << QByteArray() << Steps(nullptr);
        // A continuation of the other kind reports "Unfinieshed message" rather than "Invalid
        // state".
        QTest::newRow("string chunk while a byte array is open") << Steps([](Serializer &s) {
            s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 2);
            s.flush();
            s.serializeStringUtf16Chunk(QStringLiteral("a"), -1);
        }) << "Unfinieshed message" << hex("0a0200000001") << Steps(nullptr);
        QTest::newRow("byte array while a string is open") << Steps([](Serializer &s) {
            s.serializeStringUtf16Chunk(QStringLiteral("a"), 2);
            s.flush();
            s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 1);
        }) << "Unfinieshed message" << hex("09020000006100")
                                                           << Steps(nullptr);
        // checkMessageUnfinished throws while a string has units outstanding.
        QTest::newRow("check while a string is open") << Steps([](Serializer &s) {
            s.serializeStringUtf16Chunk(QStringLiteral("a"), 2);
            s.flush();
            s.checkMessageUnfinished();
        }) << "Unfinieshed message" << hex("09020000006100")
                                                      << Steps(nullptr);

        // Anything else while a string or byte array is open would land inside its units or bytes.
        const std::pair<const char *, Steps> others[] = {
            { "nil", [](Serializer &s) { s.serializeNil(); } },
            { "boolean", [](Serializer &s) { s.serializeBool(true); } },
            { "integer", [](Serializer &s) { s.serializeInteger(42); } },
            { "long", [](Serializer &s) { s.serializeLong(42); } },
            { "double", [](Serializer &s) { s.serializeDouble(4.2); } },
            { "char", [](Serializer &s) { s.serializeChar16(QChar(u'x')); } },
            { "marker", [](Serializer &s) { s.serializeComplexType(-3); } },
            { "origin", [](Serializer &s) { s.serializeOrigin(QStringLiteral("https://forged.example")); } },
        };
        // Openings flush, so their bytes appear in the expected written output before the refused
        // step runs.
        const Steps openString = [](Serializer &s) {
            s.serializeStringUtf16Chunk(QStringLiteral("a"), 2);
            s.flush();
        };
        const Steps openByteArray = [](Serializer &s) {
            s.serializeByteArrayBase64Chunk(QStringLiteral("AQ=="), 2);
            s.flush();
        };
        // Every other kind of value is tried against both an open string and an open byte array.
        for (const auto &[name, other] : others) {
            QTest::addRow("%s while a string is open", name)
                    << other << "Unfinieshed message" << hex("09020000006100") << openString;
            QTest::addRow("%s while a byte array is open", name)
                    << other << "Unfinieshed message" << hex("0a0200000001") << openByteArray;
        }
    }

    // Each ends the host with its critical message; nothing of the refused value reaches the connection.
    void stateErrors()
    {
        QFETCH(Steps, steps);
        QFETCH(QString, message);
        QFETCH(QByteArray, written);
        QFETCH(Steps, opening);
        RecordingConnection connection(2);
        Serializer serializer(&connection);
        // The opening runs outside the exception check and before the capture, so only the refused
        // step must throw and report.
        if (opening)
            opening(serializer);
        // All kinds of messages are captured and none are forwarded, so the list holds exactly the
        // critical message of the refusal.
        MessageCapture capture(MessageCapture::Kind::All, MessageCapture::Forwarding::Swallow);
        QVERIFY_THROWS_EXCEPTION(HostEndException, steps(serializer));
        QCOMPARE(capture.messages(), QStringList{ message });
        QCOMPARE(connection.all().toHex(), written.toHex());
    }

    // A new writer on a new connection starts clean, whatever the previous one left open.
    void newWriterStartsWithoutOpenValue()
    {
        RecordingConnection first(4096);
        // The temporary is destroyed unflushed with 3 units still outstanding; only the second
        // connection is checked.
        Serializer(&first).serializeStringUtf16Chunk(QStringLiteral("ab"), 5);
        RecordingConnection second(4096);
        Serializer serializer(&second);
        // A fresh header is accepted, giving 09, the count 1, then 78 00.
        QVERIFY(serializer.serializeStringUtf16Chunk(QStringLiteral("x"), 1));
        serializer.flush();
        QCOMPARE(second.all(), hex("09010000007800"));
    }

    // A failed write drops the waiting bytes and passes the exception on.
    void failedFlushDropsBytes()
    {
        RecordingConnection connection(4096);
        Serializer serializer(&connection);
        serializer.serializeInteger(1);
        // With failWrites set, flush throws ClosedChannelException instead of writing.
        connection.failWrites = true;
        QVERIFY_THROWS_EXCEPTION(ClosedChannelException, serializer.flush());
        connection.failWrites = false;
        serializer.serializeNil();
        serializer.flush();
        // The integer's five bytes are gone; only the later nil arrives.
        QCOMPARE(connection.all(), hex("00"));
    }
};

KAVLO_TEST_MAIN(TestSerializer)
#include "tst_serializer.moc"
