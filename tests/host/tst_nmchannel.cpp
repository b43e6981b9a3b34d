// velto2Nm in host mode against a real rendezvous listener: frames, "jSeq" order, ends, mode choice and
// the checks of the rendezvous socket.
#include "nmtestpeer.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using kavlo::test::NmTestPeer;

namespace {

// Compact JSON text of the op, with "jSeq" added only when one is given, so rows can also send
// messages without a number.
QByteArray message(const QJsonValue &op, const QJsonValue &jSeq = QJsonValue::Undefined)
{
    QJsonObject object{ { QStringLiteral("op"), op } };
    if (!jSeq.isUndefined())
        object.insert(QStringLiteral("jSeq"), jSeq);
    return NmTestPeer::jsonText(object);
}

QByteArray frame(const QJsonValue &op, const QJsonValue &jSeq = QJsonValue::Undefined)
{
    return NmTestPeer::frame(message(op, jSeq));
}

// A bare 4-byte length in host byte order with no text after it, for rows that test the length on
// its own.
QByteArray header(quint32 length)
{
    return QByteArray(reinterpret_cast<const char *>(&length), sizeof length);
}

// A message of exactly `size` bytes of text; its "jSeq" takes 10 characters, blanks first.
QByteArray paddedText(const QString &op, int jSeq, qsizetype size)
{
    // The number is right-justified to 10 characters so heldTextIsBounded can overwrite it in
    // place at the same size; jSeq 1 becomes nine blanks and then 1.
    const QByteArray head = "{\"op\":\"" + op.toUtf8()
            + "\",\"jSeq\":" + QByteArray::number(jSeq).rightJustified(10, ' ') + ",\"pad\":\"";
    QByteArray text = head;
    // The padding is `size` minus the head and the closing two characters, so the result is
    // exactly `size` bytes; `size` must exceed the head by at least 2.
    text.append(QByteArray(size - head.size() - 2, 'x')).append(QByteArrayLiteral("\"}"));
    Q_ASSERT(text.size() == size);
    return text;
}

QJsonArray ops(std::initializer_list<QJsonValue> values)
{
    return QJsonArray(values);
}

} // namespace

// Each test starts the host against a listener that NmTestPeer owns, and each *_data function
// feeds the slot of the same name.
class TestNmChannel : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void heldTextIsBounded_data();
    void heldTextIsBounded();
    void heldMemoryIsBoundedByTheText();
    void heldUntilTheGapIsFilled();
    void peerShutsItsReadSide();
    void modeChoice_data();
    void modeChoice();
    void socketChecks_data();
    void socketChecks();
    void socketOfAnotherUser_data();
    void socketOfAnotherUser();
};

void TestNmChannel::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QJsonArray>("replies");
    QTest::addColumn<QString>("critical");
    // The frame of op "a" numbered 0, sent below in pieces of 2, 3 and the rest, so the 4-byte
    // length arrives across two reads.
    const QByteArray a0 = frame(QStringLiteral("a"), 0);
    QTest::newRow("length split across reads")
            << QList<QByteArray>{ a0.left(2), a0.mid(2, 3), a0.mid(5) } << ops({ QStringLiteral("a") }) << QString();
    // An empty text reads as {}, which has no op, so its echo shows a null op.
    QTest::newRow("length 0 reads as {} numbered 0")
            << QList<QByteArray>{ header(0) } << ops({ QJsonValue::Null }) << QString();
    // 1048576 bytes of text is the most a frame may carry; the next row's length alone is
    // critical, before any text arrives.
    QTest::newRow("exactly 1048576 bytes")
            << QList<QByteArray>{ NmTestPeer::frame(paddedText(QStringLiteral("big"), 0, 1048576)) }
            << ops({ QStringLiteral("big") }) << QString();
    QTest::newRow("1048577 bytes") << QList<QByteArray>{ header(1048577) } << QJsonArray()
                                   << QStringLiteral("Message is too long:  1048577");
    // Input ending in the middle of a frame is a normal end: no reply for it, no log, exit code 0.
    QTest::newRow("end of input inside the length")
            << QList<QByteArray>{ QByteArray("\x05\x00", 2) } << QJsonArray() << QString();
    QTest::newRow("end of input inside the text")
            << QList<QByteArray>{ header(10) + "{\"op\"" } << QJsonArray() << QString();
    QTest::newRow("end of input inside the next length")
            << QList<QByteArray>{ a0 + QByteArray(1, '\x07') } << ops({ QStringLiteral("a") }) << QString();
    QTest::newRow("two frames in one write") << QList<QByteArray>{ a0 + frame(QStringLiteral("b"), 1) }
                                             << ops({ QStringLiteral("a"), QStringLiteral("b") }) << QString();
    const QString unusual = QString::fromUtf8("\xF0\x9F\x98\x80\xE2\x80\xA8\"\\ \xC5\xBE") + QChar(0x2029);
    QTest::newRow("emoji, line separator, quote, backslash")
            << QList<QByteArray>{ frame(unusual, 0) } << ops({ unusual }) << QString();
    // Text that is not a JSON object is replaced by {} and still delivered under its place in the
    // order.
    QTest::newRow("invalid JSON reads as {}")
            << QList<QByteArray>{ NmTestPeer::frame("{\"op\": \"a\", ") } << ops({ QJsonValue::Null }) << QString();
    QTest::newRow("JSON array reads as {}") << QList<QByteArray>{ NmTestPeer::frame("[{\"op\": \"a\", \"jSeq\": 0}]") }
                                            << ops({ QJsonValue::Null }) << QString();
    QTest::newRow("0, 2, 1 delivered in order")
            << QList<QByteArray>{ frame(QStringLiteral("a"), 0), frame(QStringLiteral("c"), 2),
                   frame(QStringLiteral("b"), 1) }
            << ops({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) << QString();
    // While 1 waits for 0, a second message under 1 replaces the first, so x is never delivered.
    QTest::newRow("same pending number twice: the later wins") << QList<QByteArray>{
        frame(QStringLiteral("x"), 1), frame(QStringLiteral("y"), 1), frame(QStringLiteral("a"), 0)
    } << ops({ QStringLiteral("a"), QStringLiteral("y") }) << QString();
    // A number that was already delivered is critical, and so is a missing "jSeq" once the first
    // message has passed.
    QTest::newRow("repeat of a delivered number")
            << QList<QByteArray>{ frame(QStringLiteral("a"), 0), frame(QStringLiteral("b"), 0) }
            << ops({ QStringLiteral("a") }) << QStringLiteral("Wrong jSeq number");
    QTest::newRow("no jSeq after the first")
            << QList<QByteArray>{ frame(QStringLiteral("a"), 0), frame(QStringLiteral("b")) }
            << ops({ QStringLiteral("a") }) << QStringLiteral("Wrong jSeq number");
    QTest::newRow("negative jSeq") << QList<QByteArray>{ frame(QStringLiteral("a"), -1) } << QJsonArray()
                                   << QStringLiteral("Wrong jSeq number");
    // Only the very first message may lack a number; it then counts as 0, as do fractional,
    // out-of-range and text numbers in the rows below.
    QTest::newRow("no jSeq as the very first")
            << QList<QByteArray>{ frame(QStringLiteral("a")) } << ops({ QStringLiteral("a") }) << QString();
    QTest::newRow("jSeq 1.5 counts as 0")
            << QList<QByteArray>{ frame(QStringLiteral("a"), 1.5) } << ops({ QStringLiteral("a") }) << QString();
    QTest::newRow("jSeq beyond 32 bits counts as 0") << QList<QByteArray>{ frame(QStringLiteral("a"), 4294967296.0) }
                                                     << ops({ QStringLiteral("a") }) << QString();
    QTest::newRow("jSeq as text counts as 0") << QList<QByteArray>{ frame(QStringLiteral("a"), QStringLiteral("1")) }
                                              << ops({ QStringLiteral("a") }) << QString();

    // Numbers 1 to 1024 are held while 0 is missing; 1024 is the most the host holds, and the next
    // row's 1025th is refused.
    QByteArray held;
    QJsonArray heldOps{ QStringLiteral("m0") };
    for (int i = 1; i <= 1024; ++i) {
        held += frame(QStringLiteral("m%1").arg(i), i);
        heldOps.append(QStringLiteral("m%1").arg(i));
    }
    QTest::newRow("1024 held, then the gap filled")
            << QList<QByteArray>{ held, frame(QStringLiteral("m0"), 0) } << heldOps << QString();
    QTest::newRow("1025 held") << QList<QByteArray>{ held + frame(QStringLiteral("m1025"), 1025) } << QJsonArray()
                               << QStringLiteral("Too many pending messages");
}

void TestNmChannel::framing()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QJsonArray, replies);
    QFETCH(QString, critical);

    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    for (const QByteArray &bytes : writes) {
        // The host may have ended already (that is what some rows test).
        peer.send(bytes);
        // The pause lets each write arrive as a read of its own, so a split frame really reaches
        // the host in pieces.
        QThread::msleep(20);
    }
    // Closing the write side ends the host's input; readUntilClosed then collects all it sends
    // until it closes its side.
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());

    QJsonArray receivedReplies;
    QStringList logLines;
    for (qsizetype i = 0; i < received.size(); ++i) {
        // Every message the host sends, replies and log lines alike, carries its own "jSeq"
        // counting up from 0, whatever numbers the peer used.
        QCOMPARE(received[i].value(QLatin1String("jSeq")).toInteger(-1), i);
        // Log lines are kept apart from echoed replies, which are compared by op only.
        if (received[i].value(QLatin1String("op")) == QJsonValue(QStringLiteral("log")))
            logLines << received[i].value(QLatin1String("msg")).toString();
        else
            receivedReplies.append(received[i].value(QLatin1String("op")));
    }
    QCOMPARE(receivedReplies, replies);
    QCOMPARE(peer.exitStatus(), QProcess::NormalExit);
    if (critical.isEmpty()) {
        QVERIFY2(logLines.isEmpty(), qPrintable(logLines.join(QString())));
        QVERIFY2(peer.errorLines(QStringLiteral("C")).isEmpty(), qPrintable(peer.standardError()));
        QCOMPARE(peer.exitCode(), 0);
    } else {
        // The critical line reaches the page last, then the channel closes.
        QCOMPARE(logLines.size(), 1);
        QVERIFY2(received.last().value(QLatin1String("msg")).toString().contains(QLatin1String("[C] ") + critical),
                qPrintable(logLines.first()));
        const QStringList criticalLines = peer.errorLines(QStringLiteral("C"));
        QCOMPARE(criticalLines.size(), 1);
        QVERIFY(criticalLines.first().contains(critical));
        // A critical error ends the host with exit code 255, still as a normal exit rather than a
        // crash.
        QCOMPARE(peer.exitCode(), 255);
    }
}

void TestNmChannel::heldTextIsBounded_data()
{
    // sameNumber chooses whether the 65 large messages go under numbers 1 to 65 or all under 1.
    QTest::addColumn<bool>("sameNumber");
    QTest::addColumn<QString>("critical");
    // 65 messages of 1 MiB each, held under 65 numbers.
    QTest::newRow("more than 64 MiB held") << false << QStringLiteral("Too many pending messages");
    // 65 such messages under one number: only the message held last counts.
    QTest::newRow("a replaced message counts once") << true << QString();
}

void TestNmChannel::heldTextIsBounded()
{
    QFETCH(bool, sameNumber);
    QFETCH(QString, critical);

    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // One buffer, its number rewritten in place.
    QByteArray big = NmTestPeer::frame(paddedText(QStringLiteral("big"), 1, 1048576));
    // Offset of the 10-character number, just past the 7 characters of "jSeq": in the frame.
    const qsizetype number = big.indexOf("\"jSeq\":") + 7;
    // Number 0 is sent last, so every large message is held; 64 of 1 MiB reach the bound, and the
    // 65th below passes it.
    for (int i = 1; i <= 64; ++i) {
        std::memcpy(
                big.data() + number, QByteArray::number(sameNumber ? 1 : i).rightJustified(10, ' ').constData(), 10);
        peer.send(big);
    }
    // The 65th large message goes under 65, or again under 1 and replaces the one held there.
    peer.sendFrame(paddedText(QStringLiteral("last"), sameNumber ? 1 : 65, 1048576));
    // Filling the gap at 0 releases whatever is held, in number order.
    peer.send(frame(QStringLiteral("a"), 0));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());

    QStringList receivedOps;
    for (const QJsonObject &message : received)
        receivedOps << message.value(QLatin1String("op")).toString();
    if (critical.isEmpty()) {
        // With one number reused, only "a" and the last message under 1 come back.
        QCOMPARE(receivedOps, (QStringList{ "a", "last" }));
        QCOMPARE(peer.exitCode(), 0);
    } else {
        // Over the bound, the critical line is the only message the host sends before it ends.
        QCOMPARE(receivedOps, QStringList{ "log" });
        QVERIFY(received.first().value(QLatin1String("msg")).toString().contains(QLatin1String("[C] ") + critical));
        QCOMPARE(peer.exitCode(), 255);
    }
}

// Held-back messages cost the memory of their text: 63 frames of 1 MiB made of tiny nested arrays, which a
// parsed message would multiply many times over, keep the host's peak within a small multiple of the 64 MiB
// bound.
void TestNmChannel::heldMemoryIsBoundedByTheText()
{
    NmTestPeer peer;
    // Freed memory that a sanitizer build keeps in quarantine is not the host's to count.
    const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
    // Appended to any options already set, with a colon between, so the sanitizer keeps only a
    // small amount of freed memory aside.
    peer.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"),
            sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=8"));
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // 63 frames of at most 1 MiB stay below the 64 MiB bound, so none is refused.
    constexpr int held = 63;
    for (int i = 1; i <= held; ++i) {
        QByteArray text = "{\"op\":\"n\",\"jSeq\":" + QByteArray::number(i) + ",\"a\":[";
        // Each "[0]," is 4 bytes, so this many fill the frame up to 1 MiB less the closing "]}";
        // chop drops the trailing comma.
        const qsizetype arrays = (1048576 - text.size() - 2) / 4;
        text += QByteArray("[0],").repeated(arrays);
        text.chop(1);
        text += "]}";
        QVERIFY(text.size() <= 1048576);
        QVERIFY(peer.sendFrame(text));
    }
    // Number 0 releases all 63 held messages behind it.
    QVERIFY(peer.send(frame(QStringLiteral("n"), 0)));
    // All 64 replies are read before the peak is taken, so the reading covers both holding and
    // release.
    for (int i = 0; i <= held; ++i) {
        const std::optional<QJsonObject> reply = peer.readJson(60000);
        QVERIFY(reply);
        QCOMPARE(reply->value(QLatin1String("op")).toString(), QStringLiteral("n"));
    }
    // VmHWM in /proc is the process's peak resident memory in kB, read while the host still runs.
    QFile status(QStringLiteral("/proc/%1/status").arg(peer.processId()));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch peak
            = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    QVERIFY(peak.hasMatch());
    const qint64 peakMiB = peak.captured(1).toLongLong() / 1024;
    // The bound is 6 × 64 = 384 MiB of peak memory.
    QVERIFY2(peakMiB < 6 * 64, qPrintable(QStringLiteral("peak %1 MiB").arg(peakMiB)));
    peer.shutdownWrite();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);
}

void TestNmChannel::heldUntilTheGapIsFilled()
{
    NmTestPeer peer;
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // 1 and 2 arrive without 0, so nothing may come back within 300 ms.
    QVERIFY(peer.send(frame(QStringLiteral("b"), 1) + frame(QStringLiteral("c"), 2)));
    QVERIFY(!peer.readFrame(300));
    // Once 0 arrives, all three come back in number order.
    QVERIFY(peer.send(frame(QStringLiteral("a"), 0)));
    for (const char *op : { "a", "b", "c" }) {
        const std::optional<QJsonObject> reply = peer.readJson();
        QVERIFY(reply);
        QCOMPARE(reply->value(QLatin1String("op")).toString(), QLatin1String(op));
    }
    peer.shutdownWrite();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);
}

void TestNmChannel::peerShutsItsReadSide()
{
    NmTestPeer peer;
    // Created beforehand; the log file the host writes there is counted below.
    QVERIFY(QDir().mkpath(peer.logDir()));
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    // The peer stops reading, so the host's echo of the ping fails to write and the host ends on a
    // critical error.
    peer.shutdownRead();
    QVERIFY(peer.sendFrame(message(QStringLiteral("ping"), 0)));
    QVERIFY(peer.waitForEnd());

    QCOMPARE(peer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.exitCode(), 255);
    const QStringList criticalLines = peer.errorLines(QStringLiteral("C"));
    QCOMPARE(criticalLines.size(), 1);
    QVERIFY2(criticalLines.first().contains(QLatin1String("Error writing message, errno: 32")),
            qPrintable(criticalLines.first()));
    const QStringList files = QDir(peer.logDir()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString logText = QString::fromUtf8(kavlo::test::readFile(peer.logDir() + QLatin1Char('/') + files.first()));
    // The critical line appears exactly once in the log file as well as on standard error.
    QCOMPARE(logText.count(QLatin1String(" [C] ")), 1);
}

void TestNmChannel::modeChoice_data()
{
    QTest::addColumn<QStringList>("arguments");
    // host says whether the arguments select host mode, in which the program connects to the
    // listener.
    QTest::addColumn<bool>("host");

    // Written as the placeholder %SOCKET%, on its own, after "--unix=" or with blanks around it,
    // so the rows test how the host reads the value.
    const QString socket = QStringLiteral("%SOCKET%");
    const QString unix = QStringLiteral("--unix");
    QTest::newRow("--unix and a path") << QStringList{ unix, socket } << true;
    QTest::newRow("--unix=path") << QStringList{ QStringLiteral("--unix=%SOCKET%") } << true;
    QTest::newRow("path with blanks around it") << QStringList{ unix, QStringLiteral("  %SOCKET% ") } << true;
    // A leading -psn_ argument does not stop host mode.
    QTest::newRow("-psn_ argument first") << QStringList{ QStringLiteral("-psn_0_4711"), unix, socket } << true;
    QTest::newRow("browser arguments after") << QStringList{ unix, socket, QStringLiteral("chrome-extension://abc/"),
        QStringLiteral("--parent-window=0") } << true;
    QTest::newRow("help and version have no effect")
            << QStringList{ QStringLiteral("--help"), QStringLiteral("--version"), unix, socket } << true;
    // Blanks alone do not count as a path.
    QTest::newRow("blank --unix") << QStringList{ unix, QStringLiteral("   ") } << false;
    QTest::newRow("--unix without a value") << QStringList{ unix } << false;
    // --unix is honoured only before any positional argument.
    QTest::newRow("positional argument before --unix")
            << QStringList{ QStringLiteral("chrome-extension://abc/"), unix, socket } << false;
    QTest::newRow("help only") << QStringList{ QStringLiteral("--help") } << false;
    QTest::newRow("nothing") << QStringList{} << false;
}

void TestNmChannel::modeChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, host);

    NmTestPeer peer;
    QVERIFY(peer.listen());
    peer.start(arguments);
    if (host) {
        // In host mode the program connects, and it ends with 0 once the peer closes its write
        // side.
        QVERIFY(peer.accept());
        peer.shutdownWrite();
        QVERIFY(peer.waitForEnd());
        QCOMPARE(peer.exitCode(), 0);
        QVERIFY(peer.errorLines(QStringLiteral("C")).isEmpty());
    } else {
        QVERIFY(peer.waitForEnd());
        // In the other mode nothing ever connects to the listener.
        QVERIFY(!peer.accept(0));
        QCOMPARE(peer.exitCode(), 255);
        // The redirector: no scheme handler on the peer's desktop, so the redirect URL cannot be opened.
        QVERIFY2(peer.standardError().contains(QLatin1String("[C] Desktop open failed")),
                qPrintable(peer.standardError()));
    }
    // Neither mode writes anything of its own to standard output, which carries the browser's frames.
    QCOMPARE(peer.standardOutput(), QByteArray());
    // Both modes announce their start on standard error.
    QVERIFY(peer.standardError().contains(QLatin1String("[I] Starting NM ... ")));
}

void TestNmChannel::socketChecks_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // prepare says what lies at the path before the host starts: a listener, a link to one, a
    // regular file, or nothing.
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("critical");

    // Only the file name counts towards the length: 98 + 5 = 103 bytes pass and 104 are refused,
    // while the next row's folder of 3 × 61 characters is accepted.
    QTest::newRow("file name of 103 bytes") << QString() << QString(98, QLatin1Char('a')) + QLatin1String(".sock")
                                            << QStringLiteral("listen") << QString();
    QTest::newRow("file name of 104 bytes is refused, not cut")
            << QString() << QString(99, QLatin1Char('a')) + QLatin1String(".sock") << QStringLiteral("listen")
            << QStringLiteral("Socket path is too long");
    QTest::newRow("long folder, short name") << QString(QString(60, QLatin1Char('d')) + QLatin1Char('/')).repeated(3)
                                             << QStringLiteral("s.sock") << QStringLiteral("listen") << QString();
    // A missing folder fails at connecting; the check at the end shows the host also could not
    // change into it.
    QTest::newRow("missing folder") << QStringLiteral("missing") << QStringLiteral("s.sock")
                                    << QStringLiteral("nothing") << QStringLiteral("Error connecting unix socket: 2");
    QTest::newRow("no socket file") << QString() << QStringLiteral("s.sock") << QStringLiteral("nothing")
                                    << QStringLiteral("Error connecting unix socket: 2");
    QTest::newRow("regular file") << QString() << QStringLiteral("s.sock") << QStringLiteral("file")
                                  << QStringLiteral("Error connecting unix socket: 1");
    // A symbolic link is refused even though it leads to a live listener, with the same message as
    // a regular file.
    QTest::newRow("symbolic link to a listening socket")
            << QString() << QStringLiteral("s.sock") << QStringLiteral("link")
            << QStringLiteral("Error connecting unix socket: 1");
}

void TestNmChannel::socketChecks()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, prepare);
    QFETCH(QString, critical);

    NmTestPeer peer;
    const QString dir = folder.isEmpty() ? peer.home() : peer.home() + QLatin1Char('/') + folder;
    const QString path = dir + QLatin1Char('/') + name;
    if (prepare == QLatin1String("listen")) {
        QVERIFY(peer.listen(dir, name));
    } else if (prepare == QLatin1String("link")) {
        QVERIFY(peer.listen(dir, QStringLiteral("real.sock")));
        QVERIFY(QFile::link(peer.socketPath(), path));
    } else {
        // These rows still need a listener, placed under another name, so nothing usable is found
        // at the path itself.
        QVERIFY(peer.listen(peer.home(), QStringLiteral("elsewhere.sock")));
        if (prepare == QLatin1String("file"))
            kavlo::test::writeFile(path, "not a socket");
    }
    peer.start({ QStringLiteral("--unix"), path });

    // Without an expected critical line the host must connect, echo a ping and end with 0.
    if (critical.isEmpty()) {
        QVERIFY(peer.accept());
        QVERIFY(peer.sendFrame(message(QStringLiteral("ping"), 0)));
        const std::optional<QJsonObject> reply = peer.readJson();
        QVERIFY(reply);
        QCOMPARE(reply->value(QLatin1String("op")).toString(), QStringLiteral("ping"));
        peer.shutdownWrite();
        QVERIFY(peer.waitForEnd());
        QCOMPARE(peer.exitCode(), 0);
        return;
    }
    QVERIFY(peer.waitForEnd());
    // After a refused socket the listener never receives a connection.
    QVERIFY(!peer.accept(0));
    QCOMPARE(peer.exitCode(), 255);
    const QStringList criticalLines = peer.errorLines(QStringLiteral("C"));
    QCOMPARE(criticalLines.size(), 1);
    QVERIFY2(criticalLines.first().contains(critical), qPrintable(criticalLines.first()));
    if (folder == QLatin1String("missing"))
        QVERIFY(peer.standardError().contains(QLatin1String("[D] Could not change the current working directory")));
}

void TestNmChannel::socketOfAnotherUser_data()
{
    QTest::addColumn<bool>("listenerOwnsFile");
    // The socket file belongs to root, open to everyone: the host refuses it before connecting.
    QTest::newRow("socket file of another user") << false;
    // The file is handed to the host's user, but root still listens: refused after the connect.
    QTest::newRow("listener of another user") << true;
}

void TestNmChannel::socketOfAnotherUser()
{
    QFETCH(bool, listenerOwnsFile);
    if (::geteuid() != 0)
        QSKIP("needs root to run the host as another user");
    // The user and group id that setpriv gives the host below.
    const uid_t nobody = 65534;

    NmTestPeer peer;
    QVERIFY(peer.listen());
    // The home folder becomes searchable for others, and the socket below writable by all, so the
    // other user can reach the socket.
    QVERIFY(QFile::setPermissions(peer.home(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    QCOMPARE(::chmod(QFile::encodeName(peer.socketPath()).constData(), 0777), 0);
    // In the second row the socket file belongs to the host's user, so only the listening
    // process's owner differs.
    if (listenerOwnsFile)
        QCOMPARE(::chown(QFile::encodeName(peer.socketPath()).constData(), nobody, nobody), 0);

    // The second list comes before the host's command, so setpriv runs it with user and group
    // 65534 and no extra groups.
    peer.start({ QStringLiteral("--unix"), QStringLiteral("%SOCKET%") },
            { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups") });
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 255);
    const QStringList criticalLines = peer.errorLines(QStringLiteral("C"));
    QCOMPARE(criticalLines.size(), 1);
    QVERIFY2(criticalLines.first().contains(QLatin1String("Error connecting unix socket: 1")),
            qPrintable(peer.standardError()));
    // Only the peer check lets the connection happen; the host then closes it without a byte.
    QCOMPARE(peer.accept(0), listenerOwnsFile);
    if (listenerOwnsFile)
        QVERIFY(!peer.readFrame(1000));
}

KAVLO_TEST_MAIN(TestNmChannel)
#include "tst_nmchannel.moc"
