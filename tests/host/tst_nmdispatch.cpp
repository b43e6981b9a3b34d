// Dispatch of page messages by "op" in the real velto2Nm.
#include "nmtestpeer.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QtTest>

using kavlo::test::NmTestPeer;

// Each slot starts the host through NmTestPeer, writes JSON frames to it and checks the frames it
// writes back; each _data slot supplies the rows for its test.
class TestNmDispatch : public QObject
{
    Q_OBJECT

private slots:
    void unknownOpIsEchoed_data();
    void unknownOpIsEchoed();
    void numericOpBeforeLaunch_data();
    void numericOpBeforeLaunch();
    void launchReplies();
    void longCriticalLineIsCutForThePage();
};

// Strings of up to 256 units and booleans come back unchanged as the reply's op; longer strings,
// objects, arrays, null and a missing op all come back as null.
void TestNmDispatch::unknownOpIsEchoed_data()
{
    QTest::addColumn<QJsonValue>("op");
    QTest::addColumn<QJsonValue>("echo");

    QTest::newRow("other text") << QJsonValue("ping") << QJsonValue("ping");
    QTest::newRow("launch in other case") << QJsonValue("Launch") << QJsonValue("Launch");
    QTest::newRow("true") << QJsonValue(true) << QJsonValue(true);
    QTest::newRow("false") << QJsonValue(false) << QJsonValue(false);
    // The limit counts UTF-16 units, not UTF-8 bytes: these 256 units make 512 bytes and are
    // echoed, while the next row's 257 one-byte units are not.
    QTest::newRow("text of 256 units") << QJsonValue(QString(256, u'\u017e')) << QJsonValue(QString(256, u'\u017e'));
    // Anything larger comes back as null: echoed in full, a frame of nested arrays would grow a thousandfold.
    QTest::newRow("text of 257 units") << QJsonValue(QString(257, u'x')) << QJsonValue(QJsonValue::Null);
    QTest::newRow("object") << QJsonValue(QJsonObject{ { "a", 1 } }) << QJsonValue(QJsonValue::Null);
    QTest::newRow("array") << QJsonValue(QJsonArray{ 1, "x" }) << QJsonValue(QJsonValue::Null);
    QJsonArray nested;
    // 200000 one-element arrays build a single very large frame that must still be answered with
    // null.
    for (int i = 0; i < 200000; ++i)
        nested.append(QJsonArray{ 0 });
    QTest::newRow("frame of nested arrays") << QJsonValue(nested) << QJsonValue(QJsonValue::Null);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null);
    // Undefined marks a request with no op key at all: the test leaves the key out rather than
    // inserting it.
    QTest::newRow("no op") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Null);
}

void TestNmDispatch::unknownOpIsEchoed()
{
    QFETCH(QJsonValue, op);
    QFETCH(QJsonValue, echo);

    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // A refused launch first sends a log line and a reply, so the host's numbers run ahead of the page's.
    QVERIFY(peer.sendJson({ { "op", "launch" }, { "jSeq", 0 } }));
    // The extra field is never returned: the expected reply holds only op and jSeq.
    QJsonObject request{ { "jSeq", 1 }, { "extra", "dropped" } };
    if (!op.isUndefined())
        request.insert(QStringLiteral("op"), op);
    QVERIFY(peer.sendJson(request));
    // Closing the write side lets the host reach the end of its input, exit with code 0 and close
    // the connection, which ends readUntilClosed.
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);

    // The log line and reply for the launch come first; the echo is the host's third frame, so its
    // jSeq is 2 although the request carried 1.
    QCOMPARE(received.size(), 3);
    QCOMPARE(received.last(), (QJsonObject{ { "op", echo }, { "jSeq", 2 } }));
}

// Whole numbers, zero and negatives included, are reported as sent before launch; a fraction,
// 65535 and 2^32 are reported as an unexpected op.
void TestNmDispatch::numericOpBeforeLaunch_data()
{
    QTest::addColumn<double>("op");
    QTest::addColumn<QString>("critical");

    QTest::newRow("integer value") << 2.0 << QStringLiteral("Application not launched");
    QTest::newRow("nil") << 0.0 << QStringLiteral("Application not launched");
    QTest::newRow("negative marker") << -3.0 << QStringLiteral("Application not launched");
    QTest::newRow("fraction") << 1.5 << QStringLiteral("Unexpected message op");
    QTest::newRow("65535") << 65535.0 << QStringLiteral("Unexpected message op");
    QTest::newRow("beyond 32 bits") << 4294967296.0 << QStringLiteral("Unexpected message op");
}

void TestNmDispatch::numericOpBeforeLaunch()
{
    QFETCH(double, op);
    QFETCH(QString, critical);

    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // The write side stays open: the host ends by itself after the critical line, exiting with
    // 255, so readUntilClosed still returns.
    QVERIFY(peer.sendJson({ { "op", op }, { "value", 1 }, { "jSeq", 0 } }));
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 255);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().value(QLatin1String("op")).toString(), QStringLiteral("log"));
    QVERIFY(received.first().value(QLatin1String("msg")).toString().contains(QLatin1String("[C] ") + critical));
}

void TestNmDispatch::launchReplies()
{
    // Without an installation record both requests are answered, and nothing else is sent.
    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // Even with a uriList present, the missing installation record yields the VL207 reply.
    QVERIFY(peer.sendJson(
            { { "op", "launch" }, { "jSeq", 0 }, { "args", QJsonObject{ { "uriList", QJsonArray{ "x" } } } } }));
    QVERIFY(peer.sendJson({ { "op", "launchDetached" }, { "jSeq", 1 } }));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(received.size(), 2);
    // The launch reply carries an empty token and protocolVersion 0; the launchDetached reply has
    // neither, and both keep the request's jSeq since no other frame precedes them.
    QCOMPARE(received[0],
            (QJsonObject{ { "op", "launch" }, { "code", "VL207" }, { "msg", "Kavlo 2 installation not found" },
                    { "token", "" }, { "protocolVersion", 0 }, { "jSeq", 0 } }));
    QCOMPARE(received[1],
            (QJsonObject{ { "op", "launchDetached" }, { "code", "VL207" }, { "msg", "Kavlo 2 installation not found" },
                    { "jSeq", 1 } }));
}

void TestNmDispatch::longCriticalLineIsCutForThePage()
{
    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // The critical line quotes the whole message: two-byte characters put the cut inside one.
    const QString pad(400000, QChar(0x017E));
    // Op 1.5 is refused before any launch, so the host exits with 255 after a single critical line
    // quoting the 400000 characters.
    QVERIFY(peer.sendJson({ { "op", 1.5 }, { "pad", pad }, { "jSeq", 0 } }));
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 255);
    QCOMPARE(received.size(), 1);
    const QString forwarded = received.first().value(QLatin1String("msg")).toString();
    // About 800000 UTF-8 bytes of input must come out between 65531 and 65536 bytes: near the byte
    // limit but never over it.
    QVERIFY(forwarded.toUtf8().size() <= 65536);
    QVERIFY(forwarded.toUtf8().size() > 65530);
    QVERIFY(forwarded.contains(QLatin1String("[C] Unexpected message op")));
    // Standard error keeps the whole line.
    const QStringList criticalLines = peer.errorLines(QStringLiteral("C"));
    QCOMPARE(criticalLines.size(), 1);
    // The forwarded text is a prefix of the standard error line, so the cut only drops the tail.
    QVERIFY(criticalLines.first().startsWith(forwarded));
    QVERIFY(criticalLines.first().contains(pad));
}

KAVLO_TEST_MAIN(TestNmDispatch)
#include "tst_nmdispatch.moc"
