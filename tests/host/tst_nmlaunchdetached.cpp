// "launchDetached" in the real velto2Nm: kavlo2 (a stand-in named by the installation record) run to its end,
// its exit code as the reply, and its output captured beside the host's log file.
#include "launchtestsupport.h"

#include <QDirIterator>
#include <QtTest>
#include <sys/stat.h>

using namespace kavlo::test;

// Each test writes an installation record for the peer, starts the host against it, sends its
// requests, closes the peer's write side and then compares every message read until the host
// closes the connection.
class TestNmLaunchDetached : public QObject
{
    Q_OBJECT

private slots:
    void kavlo2Arguments_data();
    void kavlo2Arguments();
    void exitCodes_data();
    void exitCodes();
    void capturedOutputIsPrivateAndReplaced();
};

// The expected argument list puts "--quiet" first only when "quiet" is the JSON boolean true at
// the top level of the request. The URIs follow in order, and a closing "--" always comes last. A
// text "true", a false value, or "quiet" nested inside "args" adds nothing.
void TestNmLaunchDetached::kavlo2Arguments_data()
{
    QTest::addColumn<QJsonArray>("uris");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QStringList>("arguments");

    const QJsonArray one{ "test:exit:0" };
    QTest::newRow("quiet") << one << QJsonObject{ { "quiet", true } } << QStringList{ "--quiet", "test:exit:0", "--" };
    QTest::newRow("no quiet") << one << QJsonObject() << QStringList{ "test:exit:0", "--" };
    QTest::newRow("quiet false") << one << QJsonObject{ { "quiet", false } } << QStringList{ "test:exit:0", "--" };
    QTest::newRow("quiet as text") << one << QJsonObject{ { "quiet", "true" } } << QStringList{ "test:exit:0", "--" };
    QTest::newRow("quiet inside args") << one << QJsonObject{ { "args", QJsonObject{ { "quiet", true } } } }
                                       << QStringList{ "test:exit:0", "--" };
    QTest::newRow("several URIs") << QJsonArray{ "test:exit:0", "orvena-kavlo2s://portal.example/app.vexo" }
                                  << QJsonObject{ { "quiet", true } }
                                  << QStringList{ "--quiet", "test:exit:0", "orvena-kavlo2s://portal.example/app.vexo",
                                         "--" };
    // Without URIs kavlo2 opens its settings window.
    QTest::newRow("no URI") << QJsonArray() << QJsonObject() << QStringList{ "--" };
}

// Every row expects the reply KV0 "Success", including the row with no URI. The rows differ only
// in the arguments that kavlo2 receives.
void TestNmLaunchDetached::kavlo2Arguments()
{
    QFETCH(QJsonArray, uris);
    QFETCH(QJsonObject, extra);
    QFETCH(QStringList, arguments);

    NmTestPeer peer;
    QVERIFY(writeInstallationRecord(peer));
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    QJsonObject request = launchDetachedRequest(0, uris, extra);
    // The row's nested object replaces the "args" that launchDetachedRequest built, with "uriList"
    // added back. This keeps the URIs travelling while the nested "quiet" is tested.
    if (extra.contains("args")) {
        QJsonObject args = extra.value("args").toObject();
        args.insert("uriList", uris);
        request.insert("args", args);
    }
    QVERIFY(peer.sendJson(request));
    // With nothing more to read, the host answers, ends and closes the socket. Only then does
    // readUntilClosed return.
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);

    QCOMPARE(received.size(), 1);
    // The whole reply is compared, "jSeq" included. The reply therefore carries the request's
    // sequence number 0 and no further field.
    QCOMPARE(received[0],
            (QJsonObject{ { "op", "launchDetached" }, { "code", "KV0" }, { "msg", "Success" }, { "jSeq", 0 } }));
    // kavlo2Runs gives one argument list per start of kavlo2. Exactly one start, with exactly
    // these arguments, is allowed.
    QCOMPARE(kavlo2Runs(peer), QList<QStringList>{ arguments });
}

// The code is "KV" followed by kavlo2's exit code. Codes 0 and 63 get texts of their own, and any
// other code gets "Kavlo exited with code: " followed by the number, so test:exit:5 gives KV5.
void TestNmLaunchDetached::exitCodes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("msg");

    QTest::newRow("success") << "test:exit:0"
                             << "KV0"
                             << "Success";
    QTest::newRow("cancelled") << "test:exit:63"
                               << "KV63"
                               << "Operation cancelled by user";
    QTest::newRow("other code") << "test:exit:5"
                                << "KV5"
                                << "Kavlo exited with code: 5";
    // A crash has no exit code: it is kavlo2's unknown error, never a signal number.
    QTest::newRow("crash") << "test:crash"
                           << "KV62"
                           << "Unknown error";
}

// The launch reply is compared without its sequence number. The ping reply, which must come second
// with "jSeq" 1, shows that the host wrote the launch reply first.
void TestNmLaunchDetached::exitCodes()
{
    QFETCH(QString, script);
    QFETCH(QString, code);
    QFETCH(QString, msg);

    NmTestPeer peer;
    QVERIFY(writeInstallationRecord(peer));
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    QVERIFY(peer.sendJson(launchDetachedRequest(0, QJsonArray{ script })));
    // The host reads nothing more until kavlo2 has ended; this one is answered after it.
    QVERIFY(peer.sendJson({ { "op", "ping" }, { "jSeq", 1 } }));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(received.size(), 2);
    QCOMPARE(withoutSequence(received[0]), launchDetachedReply(code, msg));
    QCOMPARE(received[1], (QJsonObject{ { "op", "ping" }, { "jSeq", 1 } }));
}

// Three runs capture into the same two files beside the host's log. Each capture replaces the file
// rather than appending to it, so only the last text written to each stream remains.
void TestNmLaunchDetached::capturedOutputIsPrivateAndReplaced()
{
    NmTestPeer peer;
    // The log directory must exist before the host starts, because the host does not create it.
    // Without the directory there is no log file to place the captures beside.
    QVERIFY(QDir().mkpath(peer.logDir()));
    QVERIFY(writeInstallationRecord(peer));
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    QVERIFY(peer.sendJson(launchDetachedRequest(0, QJsonArray{ "test:print:0:first run, longer text" })));
    QVERIFY(peer.sendJson(launchDetachedRequest(1, QJsonArray{ "test:print:3:second" })));
    // A launch captures kavlo2's standard error the same way; its standard output is the host's own pipe.
    QVERIFY(peer.sendJson(launchRequest(2, QJsonArray{ "test:print:0:third" })));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(received.size(), 3);
    QCOMPARE(withoutSequence(received[0]), launchDetachedReply("KV0", "Success"));
    QCOMPARE(withoutSequence(received[1]), launchDetachedReply("KV3", "Kavlo exited with code: 3"));
    QCOMPARE(withoutSequence(received[2]), launchReply("KV0", "Success"));

    // The captures are named after the host's own "-nm.txt" log file. Its full path, with
    // ".out.txt" or ".err.txt" appended, gives each capture's path.
    QDirIterator logs(peer.logDir(), { QStringLiteral("*-nm.txt") }, QDir::Files);
    QVERIFY(logs.hasNext());
    const QString logFile = logs.next();
    // The first run's "first run, longer text" is longer than "second". An exact match of "second"
    // therefore shows the file was truncated, not overwritten from its start. The permission bits,
    // masked with 0777, must equal 0600, so only the owner may read or write the file.
    for (const auto &[suffix, text] : { std::pair{ ".out.txt", "second" }, std::pair{ ".err.txt", "third" } }) {
        const QString path = logFile + QLatin1String(suffix);
        QCOMPARE(readFile(path), QByteArray(text));
        struct stat status
        { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }
}

KAVLO_TEST_MAIN(TestNmLaunchDetached)
#include "tst_nmlaunchdetached.moc"
