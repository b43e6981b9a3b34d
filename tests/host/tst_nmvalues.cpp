// Values between the page and a launched application through the real velto2Nm: every type both ways in
// "jSeq" order, chunked strings and byte arrays, an application flooding its standard output, and the values
// the host refuses.
#include "launchtestsupport.h"

#include <QScopeGuard>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace kavlo::test;

// Each test starts the host with kavlo2 and launches a test application by name. It then expects
// the handshake reply before any value is exchanged.
class TestNmValues : public QObject
{
    Q_OBJECT

private slots:
    void valuesTravelBothWaysInOrder();
    void floodingApplicationDoesNotStall();
    void badValueAfterLaunch_data();
    void badValueAfterLaunch();
    void applicationsLastValuesAllReachThePage();
    void refusedValueReachesNothing_data();
    void refusedValueReachesNothing();
};

void TestNmValues::valuesTravelBothWaysInOrder()
{
    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    const std::optional<QJsonObject> handshake = launchApplication(peer, "echo");
    QVERIFY(handshake);
    QCOMPARE(withoutSequence(*handshake), launchReply("VL0", "Success", 1));
    // The replies continue the numbering of the handshake reply, so the first value's reply has
    // the handshake's "jSeq" plus one.
    const qint64 firstSequence = handshake->value("jSeq").toInteger() + 1;

    // A text of more than two of the host's chunks, sent by the page in chunks of its own.
    QString text;
    while (text.size() < 1000000)
        text += QStringLiteral("Podpis ž ť € 0123456789 ");
    // The text is exactly 1000000 units, cut in the middle of the repeated phrase so the non-ASCII
    // characters are spread through every chunk.
    text.truncate(1000000);
    QByteArray bytes(1000000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);

    QList<QJsonObject> requests{
        { { "op", -6 }, { "value", "https://portal.example" } },
        { { "op", 0 } },
        { { "op", 1 }, { "value", true } },
        { { "op", 2 }, { "value", 3.9 } },
        { { "op", 2 }, { "value", -3.9 } },
        { { "op", 2 }, { "value", 1e10 } },
        { { "op", 3 }, { "value", "-9007199254740993" } },
        { { "op", 5 }, { "value", 2.5 } },
        { { "op", 7 }, { "value", QStringLiteral("ž") } },
        { { "op", 9 }, { "value", "ahoj" }, { "length", 4 } },
        { { "op", 9 }, { "value", "" }, { "length", 0 } },
        { { "op", -3 } },
        { { "op", -128 } },
    };
    // The text is sent in four chunks, starting at 0, 300000, 600000 and 900000, with the last
    // chunk holding 100000 units. Only the first chunk carries "length", the total size; the
    // continuations carry just "op" and "value".
    for (qsizetype at = 0; at < text.size(); at += 300000) {
        QJsonObject chunk{ { "op", 9 }, { "value", text.mid(at, 300000) } };
        if (at == 0)
            chunk.insert("length", text.size());
        requests << chunk;
    }
    for (qsizetype at = 0; at < bytes.size(); at += 300000) {
        QJsonObject chunk{ { "op", 10 }, { "value", QString::fromLatin1(bytes.mid(at, 300000).toBase64()) } };
        if (at == 0)
            chunk.insert("length", bytes.size());
        requests << chunk;
    }
    requests << QJsonObject{ { "op", 1 }, { "value", false } };

    // Sent in pairs swapped: the host takes them in "jSeq" order.
    for (qsizetype i = 0; i < requests.size(); ++i)
        requests[i].insert("jSeq", i + 1);
    for (qsizetype i = 0; i + 1 < requests.size(); i += 2)
        requests.swapItemsAt(i, i + 1);
    // Sent from a thread of its own while this one reads: megabytes each way fill every socket buffer between.
    std::atomic<bool> sent{ true };
    // sendJson is called before sent is read, so every request is still attempted after one send
    // fails. sent stays true only if all of them succeeded.
    std::thread sender([&] {
        for (const QJsonObject &request : requests)
            sent = peer.sendJson(request) && sent;
    });
    // Ending the page's sending wakes a sender that a failed check left blocked.
    const auto joinSender = qScopeGuard([&] {
        peer.shutdownWrite();
        sender.join();
    });

    // These are the expected replies in order, without "jSeq". Each string reply ends with "end":
    // true on its last chunk.
    const QList<QJsonObject> simple{
        { { "op", -6 } },
        { { "op", 9 }, { "value", "https://portal.example" }, { "end", true } },
        { { "op", 0 } },
        { { "op", 1 }, { "value", true } },
        { { "op", 2 }, { "value", 3 } },
        { { "op", 2 }, { "value", -3 } },
        { { "op", 2 }, { "value", -2147483648.0 } },
        { { "op", 3 }, { "value", "-9007199254740993" } },
        { { "op", 5 }, { "value", 2.5 } },
        { { "op", 7 }, { "value", QStringLiteral("ž") } },
        { { "op", 9 }, { "value", "ahoj" }, { "end", true } },
        { { "op", 9 }, { "value", "" }, { "end", true } },
        { { "op", -3 } },
        { { "op", -128 } },
    };
    qint64 sequence = firstSequence;
    // An empty object is returned when no frame arrives within 20000 ms, when a frame is too
    // large, or when a sequence number is skipped. The QCOMPARE that follows then fails at that
    // reply.
    auto next = [&]() -> QJsonObject {
        const std::optional<QByteArray> frame = peer.readFrame(20000);
        if (!frame)
            return {};
        // The host keeps every frame within what browsers take.
        if (frame->size() > 1048576)
            return {};
        const QJsonObject message = QJsonDocument::fromJson(*frame).object();
        if (message.value("jSeq").toInteger(-1) != sequence++)
            return {};
        return withoutSequence(message);
    };
    for (const QJsonObject &expected : simple)
        QCOMPARE(next(), expected);

    QString textBack;
    int textChunks = 0;
    // The host chooses its own chunk size. Only the reassembled value and the minimum number of
    // chunks are checked.
    for (bool end = false; !end; ++textChunks) {
        const QJsonObject chunk = next();
        QCOMPARE(chunk.value("op").toInt(), 9);
        textBack += chunk.value("value").toString();
        end = chunk.value("end").toBool();
    }
    QVERIFY(textChunks >= 3);
    QVERIFY(textBack == text);

    QByteArray bytesBack;
    int byteChunks = 0;
    for (bool end = false; !end; ++byteChunks) {
        const QJsonObject chunk = next();
        QCOMPARE(chunk.value("op").toInt(), 10);
        bytesBack += QByteArray::fromBase64(chunk.value("value").toString().toLatin1());
        end = chunk.value("end").toBool();
    }
    QVERIFY(byteChunks >= 3);
    QVERIFY(bytesBack == bytes);
    // Every request has had its reply by now, so all sends have been made. The final false
    // confirms nothing after the byte array was lost or reordered.
    QCOMPARE(next(), (QJsonObject{ { "op", 1 }, { "value", false } }));
    QVERIFY(sent);
}

// This reply can arrive only if the host kept draining the application's output while the
// handshake was pending. Otherwise the application would stay blocked on a full pipe, and the read
// would time out.
void TestNmValues::floodingApplicationDoesNotStall()
{
    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    // 8 MiB on the shared standard output before the application accepts: far more than a pipe holds.
    const std::optional<QJsonObject> handshake = launchApplication(peer, "flood");
    QVERIFY(handshake);
    QCOMPARE(withoutSequence(*handshake), launchReply("VL0", "Success", 1));
    QVERIFY(peer.sendJson({ { "op", 2 }, { "value", 5 }, { "jSeq", 1 } }));
    QCOMPARE(withoutSequence(*readReply(peer)), (QJsonObject{ { "op", 2 }, { "value", 5 } }));
}

// Each row sends a value the host rejects: an unknown type code (4, 11, or below -128), a char
// that is not exactly one unit, a boolean sent as a number, a long whose text is not decimal, or
// an integer sent as text.
void TestNmValues::badValueAfterLaunch_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QString>("critical");

    QTest::newRow("type code 4") << QJsonObject{ { "op", 4 }, { "value", 1 } } << "Unknown type code: 4";
    QTest::newRow("type code 11") << QJsonObject{ { "op", 11 } } << "Unknown type code: 11";
    QTest::newRow("below the lowest marker") << QJsonObject{ { "op", -129 } } << "Unknown type code: -129";
    QTest::newRow("two characters") << QJsonObject{ { "op", 7 }, { "value", "ab" } } << "Invalid char value";
    QTest::newRow("no character") << QJsonObject{ { "op", 7 }, { "value", "" } } << "Invalid char value";
    QTest::newRow("boolean as number") << QJsonObject{ { "op", 1 }, { "value", 1 } } << "Invalid boolean value";
    QTest::newRow("long not decimal") << QJsonObject{ { "op", 3 }, { "value", "12x" } } << "Invalid long value";
    QTest::newRow("integer as text") << QJsonObject{ { "op", 2 }, { "value", "5" } } << "Invalid integer value";
}

// The host ends with exit code 255. Its only forwarded message is the log line carrying the row's
// critical text, and no reply to the value follows.
void TestNmValues::badValueAfterLaunch()
{
    QFETCH(QJsonObject, message);
    QFETCH(QString, critical);

    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    const std::optional<QJsonObject> handshake = launchApplication(peer, "echo");
    QVERIFY(handshake);
    QCOMPARE(handshake->value("code").toString(), QStringLiteral("VL0"));
    message.insert("jSeq", 1);
    QVERIFY(peer.sendJson(message));
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 255);
    QCOMPARE(received.size(), 1);
    QVERIFY2(received[0].value("msg").toString().contains(QLatin1String("[C] ") + critical),
            qPrintable(received[0].value("msg").toString()));
    // Nothing of the refused value reached the application.
    QCOMPARE(applicationRecord(peer, 1), QStringList{ "2 1" });
}

// The application sends its last values and closes while the page goes on sending: the host's writer meets the
// closed channel long before the reader has forwarded everything, and still the page gets every value.
void TestNmValues::applicationsLastValuesAllReachThePage()
{
    // The race between the host's writer and its reader depends on timing. The test is therefore
    // run five times in a row.
    for (int run = 0; run < 5; ++run) {
        NmTestPeer peer;
        const ApplicationsEnd applicationsEnd(peer);
        QVERIFY(startWithKavlo2(peer));
        const std::optional<QJsonObject> handshake = launchApplication(peer, "farewell");
        QVERIFY(handshake);
        QCOMPARE(handshake->value("code").toString(), QStringLiteral("VL0"));
        // The first value is sent alone, before the sender thread starts. The application
        // therefore receives it before any of the integers.
        QVERIFY(peer.sendJson({ { "op", -128 }, { "jSeq", 1 } }));
        std::atomic<bool> stop{ false };
        std::thread sender([&] {
            // Integers with rising sequence numbers are sent until stop is set or a send fails.
            // This way the page is still sending when the application closes.
            for (qint64 jSeq = 2; !stop && peer.sendJson({ { "op", 2 }, { "value", 7 }, { "jSeq", jSeq } }); ++jSeq) { }
        });
        const auto joinSender = qScopeGuard([&] {
            stop = true;
            peer.shutdownWrite();
            sender.join();
        });
        QStringList finals;
        QStringList logs;
        // Finished strings are cut to their first two words, "final N". Any "log" message counts
        // as a failure, and its text is printed.
        for (const QJsonObject &message : peer.readUntilClosed(60000)) {
            if (message.value("op").toInt() == 9 && message.value("end").toBool())
                finals << message.value("value").toString().section(u' ', 0, 1);
            if (message.value("op") == QLatin1String("log"))
                logs << message.value("msg").toString();
        }
        QVERIFY2(logs.isEmpty(), qPrintable(logs.join(QString())));
        QVERIFY(peer.waitForEnd());
        QCOMPARE(peer.exitCode(), 0);
        // The application's 48 farewells must all arrive, in order, numbered from "final 0" to
        // "final 47".
        QCOMPARE(finals.size(), 48);
        for (int i = 0; i < finals.size(); ++i)
            QCOMPARE(finals[i], QStringLiteral("final %1").arg(i));
    }
}

// What the page sends past a declared length, or between the chunks of an open value, would be read by the
// application as values of their own, a forged origin among them. The host refuses it before any byte of it
// leaves; the application receives what came before, and nothing more.
void TestNmValues::refusedValueReachesNothing_data()
{
    // Each row gives the page's messages, the critical text expected in the single forwarded line,
    // and the exact bytes the application should have received of the opened value.
    QTest::addColumn<QList<QJsonObject>>("messages");
    QTest::addColumn<QString>("critical");
    QTest::addColumn<QByteArray>("received");

    // FA 09 <count> "https://forged.example", then an Integer 42, as units of the page's string.
    const QString forged = QStringLiteral("https://forged.example");
    // These are the explained bytes: the header, then each unit of the forged origin as two bytes,
    // low byte first, then the Integer 42.
    QByteArray smuggled = QByteArray::fromHex("fa09") + QByteArray::fromHex("16000000");
    for (QChar unit : forged)
        smuggled += QByteArray(1, char(unit.unicode())) + QByteArray(1, '\0');
    smuggled += QByteArray::fromHex("022a000000");
    // The bytes are padded with a zero to an even count and paired into units, with byte b0 and
    // byte b1 becoming the unit b0 | b1 << 8. Written as two bytes per unit, the string then
    // reproduces the bytes.
    QString units = QString::fromLatin1(smuggled.size() % 2 ? smuggled + '\0' : smuggled);
    QString smuggledText;
    for (qsizetype i = 0; i + 1 < units.size(); i += 2)
        smuggledText += QChar(char16_t(units[i].unicode() | (units[i + 1].unicode() << 8)));
    // The leading "a" fills the declared length of 1. Every unit after it would be read as a new
    // value, and it is repeated until there are at least 110000 units.
    QString longText = QString(u'a') + smuggledText;
    while (longText.size() < 110000)
        longText += smuggledText;

    QTest::newRow("string of length 1, first chunk of 110000 units")
            << QList<QJsonObject>{ { { "op", 9 }, { "value", longText }, { "length", 1 } } } << "Invalid state"
            << QByteArray();
    QTest::newRow("byte array of length 1, first chunk of 300000 bytes") << QList<QJsonObject>{ { { "op", 10 },
            { "value", QString::fromLatin1(smuggled.repeated(300000 / smuggled.size() + 1).toBase64()) },
            { "length", 1 } } } << "Invalid state" << QByteArray();
    // The string declares 200 units and sends 10. openedBytes is what the application records of
    // it: the header bytes, then each 'a' as two bytes with a zero high byte.
    const QJsonObject opened{ { "op", 9 }, { "value", QString(10, u'a') }, { "length", 200 } };
    const QByteArray openedBytes = QByteArray::fromHex("09c8000000") + QByteArray("a\0", 2).repeated(10);
    // 10 + 180 units leave room for 10 more, but smuggledText has 28 units (55 bytes padded to
    // 56), so the chunk runs past 200. The expected bytes show that not even the 180 valid units
    // were forwarded.
    QTest::newRow("continuation past the declared count")
            << QList<QJsonObject>{ opened, { { "op", 9 }, { "value", QString(180, u'a') + smuggledText } } }
            << "Invalid state" << openedBytes;
    QTest::newRow("integer inside an open string")
            << QList<QJsonObject>{ opened, { { "op", 2 }, { "value", 42 } } } << "Unfinieshed message" << openedBytes;
    QTest::newRow("origin inside an open string") << QList<QJsonObject>{ opened, { { "op", -6 }, { "value", forged } } }
                                                  << "Unfinieshed message" << openedBytes;
    // "AQ==" carries the single byte 01 of a declared 2. The marker then arrives while one byte is
    // still owed.
    QTest::newRow("marker inside an open byte array")
            << QList<QJsonObject>{ { { "op", 10 }, { "value", "AQ==" }, { "length", 2 } }, { { "op", -3 } } }
            << "Unfinieshed message" << QByteArray::fromHex("0a0200000001");
}

void TestNmValues::refusedValueReachesNothing()
{
    QFETCH(QList<QJsonObject>, messages);
    QFETCH(QString, critical);
    QFETCH(QByteArray, received);

    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    const std::optional<QJsonObject> handshake = launchApplication(peer, "raw");
    QVERIFY(handshake);
    QCOMPARE(handshake->value("code").toString(), QStringLiteral("VL0"));
    // Each row's messages get consecutive sequence numbers from 1, right after the handshake.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        messages[i].insert("jSeq", i + 1);
        QVERIFY(peer.sendJson(messages[i]));
    }
    const QList<QJsonObject> replies = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    // As with the single bad values, the host ends with 255 and forwards exactly one line, which
    // carries the critical text.
    QCOMPARE(peer.exitCode(), 255);
    QCOMPARE(replies.size(), 1);
    QVERIFY2(replies[0].value("msg").toString().contains(QLatin1String("[C] ") + critical),
            qPrintable(replies[0].value("msg").toString()));
    // The second record line is "raw " followed by the hex of every byte the application got. For
    // rows with an empty expectation, that means no byte of the refused value arrived.
    QCOMPARE(applicationRecord(peer, 2), (QStringList{ "2 1", "raw " + received.toHex() }));
}

KAVLO_TEST_MAIN(TestNmValues)
#include "tst_nmvalues.moc"
