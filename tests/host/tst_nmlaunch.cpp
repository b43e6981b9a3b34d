// "launch" in the real velto2Nm: kavlo2 (a stand-in named by the installation record) started with a fresh
// token, its ending before the application connects, the protocol handshake with a real application
// process, reconnecting, and the requests the host refuses.
#include "launchtestsupport.h"

#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavlo::test;

namespace {

// The host's children that have ended and were not collected.
QList<qint64> zombieChildren(qint64 parent)
{
    QList<qint64> zombies;
    // Walks every entry of /proc and reads its stat file; entries whose stat cannot be opened are
    // skipped.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks and parentheses, so read from the last ")".
        const QByteArray text = stat.readAll();
        // After ") " come the state and the parent pid: for "812 (a) b) Z 77 ..." the cut gives
        // "Z", "77", so fields[0] is the state and fields[1] the parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1].toLongLong() == parent)
            zombies << entry.toLongLong();
    }
    return zombies;
}

// Pipes and process descriptors the host holds.
int processDescriptors(qint64 pid)
{
    int count = 0;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // Only descriptors whose link targets start with "pipe:" or contain "pidfd" are counted;
    // sockets and files are left out, so the count moves only with pipes and process descriptors.
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char link[256] = {};
        const QByteArray path = QFile::encodeName(folder + u'/' + entry);
        // readlink adds no terminating zero; the zeroed buffer read one byte short keeps the last
        // byte as terminator, and failed or empty reads are skipped.
        if (::readlink(path.constData(), link, sizeof link - 1) <= 0)
            continue;
        const QByteArray target(link);
        if (target.startsWith("pipe:") || target.contains("pidfd"))
            ++count;
    }
    return count;
}

QStringList warnings(const QStringList &logs)
{
    QStringList lines;
    for (const QString &line : logs) {
        // Keeps only lines carrying the warning tag " [W] ".
        if (line.contains(QLatin1String(" [W] ")))
            lines << line;
    }
    return lines;
}

} // namespace

// Tests start the host with the launchtestsupport helpers and inspect each start of kavlo2 through
// kavlo2Runs, the application's received messages through applicationRecord, and log lines from
// frames or standard error.
class TestNmLaunch : public QObject
{
    Q_OBJECT

private slots:
    void kavlo2Arguments_data();
    void kavlo2Arguments();
    void noUsableInstallation_data();
    void noUsableInstallation();
    void kavlo2EndsBeforeConnecting_data();
    void kavlo2EndsBeforeConnecting();
    void kavlo2CannotStart_data();
    void kavlo2CannotStart();
    void handshake_data();
    void handshake();
    void reconnectWithoutNewStart();
    void refusedUriLists_data();
    void refusedUriLists();
    void reconnectTokens_data();
    void reconnectTokens();
    void launchedProgramOutlivesTheHost();
    void endedKavlo2IsReaped();
};

// Blanks and non-ASCII letters must reach kavlo2 unchanged, each URI as one argument.
void TestNmLaunch::kavlo2Arguments_data()
{
    QTest::addColumn<QStringList>("uris");
    QTest::newRow("one URI") << QStringList{ "test:exit:0" };
    QTest::newRow("several URIs") << QStringList{ "test:exit:0", "orvena-kavlo2s://portal.example/app.vexo",
        "orvena-kavlo2:sk.example.app#arg=--x" };
    QTest::newRow("blanks and letters") << QStringList{ "test:exit:0", "file:///tmp/a b/podpis č.vexo" };
}

void TestNmLaunch::kavlo2Arguments()
{
    QFETCH(QStringList, uris);

    NmTestPeer peer;
    QVERIFY(startWithKavlo2(peer));
    // The same list is sent twice, so each request must lead to its own start with its own token.
    QVERIFY(peer.sendJson(launchRequest(0, QJsonArray::fromStringList(uris))));
    QVERIFY(peer.sendJson(launchRequest(1, QJsonArray::fromStringList(uris))));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);

    QCOMPARE(received.size(), 2);
    for (qsizetype i = 0; i < received.size(); ++i) {
        QCOMPARE(received[i].value("jSeq").toInteger(-1), i);
        QCOMPARE(withoutSequence(received[i]), launchReply("KV0", "Success"));
    }
    const QList<QStringList> runs = kavlo2Runs(peer);
    QCOMPARE(runs.size(), 2);
    QStringList tokens;
    for (const QStringList &run : runs) {
        // Four arguments besides the URIs: "--quiet", "--", "--velto2-token" and the token; one
        // URI gives five arguments.
        QCOMPARE(run.size(), uris.size() + 4);
        const QString token = run.last();
        QVERIFY2(isLaunchToken(token), qPrintable(token));
        const QStringList expected = QStringList{ "--quiet" } + uris + QStringList{ "--", "--velto2-token", token };
        QCOMPARE(run, expected);
        // The token is the application's key: it reaches neither the page nor the log.
        QVERIFY(!peer.standardError().contains(token));
        tokens << token;
    }
    // Each start gets a fresh token.
    QVERIFY(tokens[0] != tokens[1]);
}

void TestNmLaunch::noUsableInstallation_data()
{
    QTest::addColumn<QString>("record");
    // A null record means no file is written at all.
    QTest::newRow("no record") << QString();
    QTest::newRow("no Path") << "<Installation><Version>2.0.0.4</Version></Installation>";
    QTest::newRow("blank Path") << "<Installation><Path>  </Path></Installation>";
    QTest::newRow("missing program") << "<Installation><Path>%HOME%/nothing/kavlo2</Path></Installation>";
    // This record names the existing program, so it is refused for not being XML, not for a
    // missing file.
    QTest::newRow("not XML") << "Path=%KAVLO2%";
}

void TestNmLaunch::noUsableInstallation()
{
    QFETCH(QString, record);

    NmTestPeer peer;
    if (!record.isNull()) {
        QVERIFY(QDir().mkpath(peer.configDir()));
        // Placeholders are replaced before the record is written.
        record.replace("%HOME%", peer.home()).replace("%KAVLO2%", fakeKavlo2Path());
        writeFile(installationRecordPath(peer), record.toUtf8());
    }
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    QVERIFY(peer.sendJson(launchRequest(0, QJsonArray{ "test:exit:0" })));
    QVERIFY(peer.sendJson(launchDetachedRequest(1, QJsonArray{ "test:exit:0" })));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());

    // Exactly the two replies, and no log line.
    QCOMPARE(received.size(), 2);
    QCOMPARE(withoutSequence(received[0]), launchReply("VL207", "Kavlo 2 installation not found"));
    QCOMPARE(withoutSequence(received[1]), launchDetachedReply("VL207", "Kavlo 2 installation not found"));
    // No row ever starts kavlo2.
    QVERIFY(kavlo2Runs(peer).isEmpty());
}

void TestNmLaunch::kavlo2EndsBeforeConnecting_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("msg");

    // The exit code of kavlo2 before any application connects picks the reply: 63 is a
    // cancellation, 0 success, other codes an exit message with the number, and a crash VL200.
    QTest::newRow("cancelled") << "test:exit:63"
                               << "KV63"
                               << "Operation cancelled by user";
    QTest::newRow("success") << "test:exit:0"
                             << "KV0"
                             << "Success";
    QTest::newRow("other code") << "test:exit:1"
                                << "KV1"
                                << "Kavlo exited with code: 1";
    // Writing a ready byte before exiting changes nothing: code 5 still gives KV5.
    QTest::newRow("ready byte, then exit") << "test:ready-exit:5"
                                           << "KV5"
                                           << "Kavlo exited with code: 5";
    QTest::newRow("crash") << "test:crash"
                           << "VL200"
                           << "General error";
}

void TestNmLaunch::kavlo2EndsBeforeConnecting()
{
    QFETCH(QString, script);
    QFETCH(QString, code);
    QFETCH(QString, msg);

    NmTestPeer peer;
    QVERIFY(startWithKavlo2(peer));
    // A protocol range is sent, yet with no application connecting the reply reports only how
    // kavlo2 ended.
    QVERIFY(peer.sendJson(launchRequest(0, QJsonArray{ script }, { { "protocolMin", 1 }, { "protocolMax", 1 } })));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);
    QCOMPARE(received.size(), 1);
    QCOMPARE(withoutSequence(received[0]), launchReply(code, msg));
    QCOMPARE(kavlo2Runs(peer).size(), 1);
}

void TestNmLaunch::kavlo2CannotStart_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("not executable") << false;
    QTest::newRow("a folder") << true;
}

void TestNmLaunch::kavlo2CannotStart()
{
    QFETCH(bool, folder);

    NmTestPeer peer;
    // The path exists but cannot be run: a script written without execute permission, or a folder.
    const QString program = peer.home() + QLatin1String("/kavlo2");
    // No execute bit at all: root cannot run it either.
    if (folder)
        QVERIFY(QDir().mkpath(program));
    else
        writeFile(program, "#!/bin/sh\nexit 0\n");
    QVERIFY(writeInstallationRecord(peer, program));
    QVERIFY(peer.listen());
    QVERIFY(peer.startAndAccept());
    QVERIFY(peer.sendJson(launchRequest(0, QJsonArray{ "test:exit:0" })));
    QVERIFY(peer.sendJson(launchDetachedRequest(1, QJsonArray{ "test:exit:0" })));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());

    QStringList logs;
    QList<QJsonObject> replies;
    // Log frames and replies are separated; replies lose their jSeq before comparison.
    for (const QJsonObject &message : received) {
        if (message.value("op") == QLatin1String("log"))
            logs << message.value("msg").toString();
        else
            replies << withoutSequence(message);
    }
    QCOMPARE(replies,
            (QList<QJsonObject>{
                    launchReply("VL200", "General error"), launchDetachedReply("VL200", "General error") }));
    // One warning per refused request.
    QCOMPARE(logs.size(), 2);
    for (const QString &line : logs)
        QVERIFY2(line.contains(QLatin1String(" [W] Launch failed Could not start kavlo2")), qPrintable(line));
}

void TestNmLaunch::handshake_data()
{
    // mode selects the application's behaviour through the URI "test:app:<mode>", range the
    // protocol fields put into the launch request.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QJsonObject>("range");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("version");
    // announced marks rows where the application receives the host's version message, recorded as
    // "2 1"; in the answer2 and answernil rows it then answers wrongly.
    QTest::addColumn<bool>("announced");

    const QJsonObject one{ { "protocolMin", 1 }, { "protocolMax", 1 } };
    QTest::newRow("1..1") << "echo" << one << "VL0" << 1 << true;
    QTest::newRow("1..5") << "echo" << QJsonObject{ { "protocolMin", 1 }, { "protocolMax", 5 } } << "VL0" << 1 << true;
    QTest::newRow("0..5 holds 1 but is refused")
            << "echo" << QJsonObject{ { "protocolMin", 0 }, { "protocolMax", 5 } } << "VL211" << 0 << false;
    QTest::newRow("2..3") << "echo" << QJsonObject{ { "protocolMin", 2 }, { "protocolMax", 3 } } << "VL211" << 0
                          << false;
    QTest::newRow("no range") << "echo" << QJsonObject() << "VL211" << 0 << false;
    // The range is read only at the top level of the request; the same fields inside args count as
    // no range.
    QTest::newRow("range inside args") << "echo" << QJsonObject{ { "args", one } } << "VL211" << 0 << false;
    QTest::newRow("application answers 2") << "answer2" << one << "VL211" << 0 << true;
    QTest::newRow("application answers nil") << "answernil" << one << "VL211" << 0 << true;
}

void TestNmLaunch::handshake()
{
    QFETCH(QString, mode);
    QFETCH(QJsonObject, range);
    QFETCH(QString, code);
    QFETCH(int, version);
    QFETCH(bool, announced);

    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    QJsonObject request = launchRequest(0, QJsonArray{ QStringLiteral("test:app:") + mode }, range);
    // The args object from the row replaces the request's own, so uriList is put back into it to
    // keep the application named.
    if (range.contains("args")) {
        QJsonObject args = range.value("args").toObject();
        args.insert("uriList", QJsonArray{ QStringLiteral("test:app:") + mode });
        request.insert("args", args);
    }
    QVERIFY(peer.sendJson(request));
    const std::optional<QJsonObject> reply = readReply(peer);
    QVERIFY(reply);
    // A refusal replies with "Unknown error: VL211" and protocolVersion 0; only 1..1 and 1..5 give
    // VL0 with version 1.
    QCOMPARE(withoutSequence(*reply), launchReply(code, code == "VL0" ? "Success" : "Unknown error: VL211", version));

    if (announced && code == QLatin1String("VL211")) {
        // The application's wrong answer ends its reader, and with it the host.
        QVERIFY(peer.readUntilClosed().isEmpty());
        QVERIFY(peer.waitForEnd());
        QCOMPARE(peer.exitCode(), 0);
        return;
    }
    // Either way the connection carries the page's values to the application.
    QVERIFY(peer.sendJson({ { "op", 2 }, { "value", 7 }, { "jSeq", 1 } }));
    // The application records each message as "op value": "2 1" is the host's version 1, "2 7" the
    // page's value; without the version message only "2 7" arrives.
    const QStringList expected = announced ? QStringList{ "2 1", "2 7" } : QStringList{ "2 7" };
    QCOMPARE(applicationRecord(peer, expected.size()), expected);
    if (announced)
        QCOMPARE(withoutSequence(*readReply(peer)), (QJsonObject{ { "op", 2 }, { "value", 7 } }));
}

void TestNmLaunch::reconnectWithoutNewStart()
{
    NmTestPeer first;
    const ApplicationsEnd applicationsEnd(first);
    QVERIFY(startWithKavlo2(first));
    const std::optional<QJsonObject> handshake = launchApplication(first, "echo");
    QVERIFY(handshake);
    QCOMPARE(withoutSequence(*handshake), launchReply("VL0", "Success", 1));
    const QList<QStringList> runs = kavlo2Runs(first);
    QCOMPARE(runs.size(), 1);
    // The token is the last argument of the only start of kavlo2.
    const QString token = runs.first().last();

    // A second host of the same user (another page) without any installation record: the token alone finds
    // the running application.
    NmTestPeer second;
    const ApplicationsEnd secondEnd(second);
    // The second host gets the first host's home as TMPDIR, where it looks for the running
    // application.
    second.setEnvironmentValue(QStringLiteral("TMPDIR"), first.home());
    QVERIFY(second.listen());
    QVERIFY(second.startAndAccept());
    QVERIFY(second.sendJson(launchRequest(0, QJsonArray{ "test:exit:0" },
            { { "args", QJsonObject{ { "uriList", QJsonArray{ "test:exit:0" } }, { "reconnectToken", token } } },
                    { "protocolMin", 1 }, { "protocolMax", 1 } })));
    QStringList logs;
    const std::optional<QJsonObject> reply = readReply(second, &logs);
    QVERIFY(reply);
    QCOMPARE(withoutSequence(*reply), launchReply("VL0", "Success", 1));
    // A successful reconnection writes no log line.
    QVERIFY(logs.isEmpty());
    QVERIFY(second.sendJson({ { "op", 2 }, { "value", 41 }, { "jSeq", 1 } }));
    QCOMPARE(withoutSequence(*readReply(second)), (QJsonObject{ { "op", 2 }, { "value", 41 } }));

    // Only the first host ever started kavlo2; the second reached the application by token alone.
    QCOMPARE(kavlo2Runs(first).size(), 1);
    QVERIFY(kavlo2Runs(second).isEmpty());
}

void TestNmLaunch::refusedUriLists_data()
{
    QTest::addColumn<QJsonValue>("uriList");
    QTest::addColumn<bool>("detachedRefused");

    // A missing or empty list refuses the launch request only; the other rows also send a
    // launchDetached request, which must be refused the same way.
    QTest::newRow("no list") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("empty list") << QJsonValue(QJsonArray()) << false;
    QTest::newRow("empty element") << QJsonValue(QJsonArray{ "test:exit:0", "" }) << true;
    QTest::newRow("element that is no text") << QJsonValue(QJsonArray{ "test:exit:0", 5 }) << true;
    // Anything starting with "-", including "--" and options after a URI, is refused.
    QTest::newRow("option") << QJsonValue(QJsonArray{ "--uninstall" }) << true;
    QTest::newRow("option after a URI") << QJsonValue(QJsonArray{ "test:exit:0", "--register" }) << true;
    QTest::newRow("separator") << QJsonValue(QJsonArray{ "test:exit:0", "--" }) << true;
    QTest::newRow("dash") << QJsonValue(QJsonArray{ "-q" }) << true;
}

void TestNmLaunch::refusedUriLists()
{
    QFETCH(QJsonValue, uriList);
    QFETCH(bool, detachedRefused);

    NmTestPeer peer;
    QVERIFY(startWithKavlo2(peer));
    QVERIFY(peer.sendJson(launchRequest(0, uriList)));
    if (detachedRefused)
        QVERIFY(peer.sendJson(launchDetachedRequest(1, uriList)));
    peer.shutdownWrite();
    QStringList logs;
    QList<QJsonObject> replies;
    // readReply collects log lines into logs and returns nothing once the host closes, so the loop
    // gathers every reply.
    while (const std::optional<QJsonObject> reply = readReply(peer, &logs))
        replies << withoutSequence(*reply);
    QVERIFY(peer.waitForEnd());

    QList<QJsonObject> expected{ launchReply("VL200", "General error") };
    if (detachedRefused)
        expected << launchDetachedReply("VL200", "General error");
    QCOMPARE(replies, expected);
    // One warning per refused request, and kavlo2 never starts.
    QCOMPARE(logs.size(), expected.size());
    for (const QString &line : logs)
        QVERIFY2(line.contains(QLatin1String(" [W] Launch failed ")), qPrintable(line));
    QVERIFY(kavlo2Runs(peer).isEmpty());
}

void TestNmLaunch::reconnectTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("warned");

    // Every row but the last has an unusual form and draws a warning; the last is well formed but
    // no application answers, so it gets none.
    QTest::newRow("not a token") << "application" << true;
    QTest::newRow("path upwards") << "../../home/user/.orvena/socket" << true;
    QTest::newRow("token with a folder") << "0f8e0a6c-6a53-4a8e-9d3c-3b7e3f1c2d4e/x" << true;
    QTest::newRow("upper case") << "0F8E0A6C-6A53-4A8E-9D3C-3B7E3F1C2D4E" << true;
    QTest::newRow("braces") << "{0f8e0a6c-6a53-4a8e-9d3c-3b7e3f1c2d4e}" << true;
    QTest::newRow("token without an application") << "0f8e0a6c-6a53-4a8e-9d3c-3b7e3f1c2d4e" << false;
}

void TestNmLaunch::reconnectTokens()
{
    QFETCH(QString, token);
    QFETCH(bool, warned);

    NmTestPeer peer;
    QVERIFY(startWithKavlo2(peer));
    QVERIFY(peer.sendJson(launchRequest(0, QJsonArray{ "test:exit:0" },
            { { "args", QJsonObject{ { "uriList", QJsonArray{ "test:exit:0" } }, { "reconnectToken", token } } } })));
    QStringList logs;
    const std::optional<QJsonObject> reply = readReply(peer, &logs);
    QVERIFY(reply);
    // A fresh start follows, with a token of the host's own.
    QCOMPARE(withoutSequence(*reply), launchReply("KV0", "Success"));
    const QList<QStringList> runs = kavlo2Runs(peer);
    QCOMPARE(runs.size(), 1);
    // The host falls back to a fresh start and never hands kavlo2 the page's token.
    QVERIFY(isLaunchToken(runs.first().last()));
    QVERIFY(runs.first().last() != token);
    QCOMPARE(warnings(logs).size(), warned ? 1 : 0);
    for (const QString &line : warnings(logs)) {
        QVERIFY2(line.contains(QLatin1String(" [W] Reconnection failed ")), qPrintable(line));
        // The warning never quotes the token it rejected.
        QVERIFY(!line.contains(token));
    }
}

// Ending the host ends neither kavlo2 nor the application: the application keeps writing to the standard output
// it shares with kavlo2 after the host has gone, and nothing kills it for that.
void TestNmLaunch::launchedProgramOutlivesTheHost()
{
    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    const std::optional<QJsonObject> handshake = launchApplication(peer, "chatty");
    QVERIFY(handshake);
    QCOMPARE(handshake->value("code").toString(), QStringLiteral("VL0"));
    // Closing the write side ends the host while the application still runs.
    peer.shutdownWrite();
    QVERIFY(peer.waitForEnd());
    QCOMPARE(peer.exitCode(), 0);
    // Waits for 16 lines: the version message "2 1", then 15 lines written after the host ended,
    // the last "wrote 15".
    const QStringList record = applicationRecord(peer, 16);
    QCOMPARE(record.value(0), QStringLiteral("2 1"));
    QCOMPARE(record.mid(1).size(), 15);
    QCOMPARE(record.last(), QStringLiteral("wrote 15"));
}

// A kavlo2 whose application connected ends later, unwatched: the host still collects it and closes its pipes.
void TestNmLaunch::endedKavlo2IsReaped()
{
    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    QVERIFY(startWithKavlo2(peer));
    qint64 jSeq = 0;
    // A first ping and its reply settle the running host before its descriptors are counted, so
    // before is the baseline.
    QVERIFY(peer.sendJson({ { "op", "ping" }, { "jSeq", jSeq++ } }));
    QVERIFY(readReply(peer));
    const int before = processDescriptors(peer.processId());
    // Four rounds check that every ended kavlo2 is collected and its pipes closed, not only the
    // first.
    for (int launch = 1; launch <= 4; ++launch) {
        // Without a protocol range no reader runs, so the application's end does not end the host.
        QVERIFY(peer.sendJson(launchRequest(jSeq++, QJsonArray{ QStringLiteral("test:app:hangup") })));
        const std::optional<QJsonObject> reply = readReply(peer);
        QVERIFY(reply);
        // VL211: no protocol range was sent, so no handshake runs.
        QCOMPARE(reply->value("code").toString(), QStringLiteral("VL211"));
        // After a numeric op the round waits until kavlo2-ended.txt holds at least one line per
        // launch so far.
        QVERIFY(peer.sendJson({ { "op", -128 }, { "jSeq", jSeq++ } }));
        // One 20 second deadline covers both waits of the round.
        const QDeadlineTimer deadline(20000);
        for (;;) {
            QFile ended(peer.home() + QLatin1String("/kavlo2-ended.txt"));
            if (ended.open(QIODevice::ReadOnly) && ended.readAll().count('\n') >= launch)
                break;
            QVERIFY(!deadline.hasExpired());
            QThread::msleep(20);
        }
        // kavlo2 ends right after its last line; any message lets the host look.
        for (;;) {
            QVERIFY(peer.sendJson({ { "op", "ping" }, { "jSeq", jSeq++ } }));
            QVERIFY(readReply(peer));
            // Done once the host has no uncollected children and is back to the baseline
            // descriptor count.
            if (zombieChildren(peer.processId()).isEmpty() && processDescriptors(peer.processId()) == before)
                break;
            QVERIFY2(!deadline.hasExpired(),
                    qPrintable(QStringLiteral("%1 zombies, %2 descriptors, %3 at start")
                                       .arg(zombieChildren(peer.processId()).size())
                                       .arg(processDescriptors(peer.processId()))
                                       .arg(before)));
            // Between checks the loop sleeps 50 ms, and each new ping gives the host another
            // chance to collect kavlo2.
            QThread::msleep(50);
        }
    }
}

KAVLO_TEST_MAIN(TestNmLaunch)
#include "tst_nmlaunch.moc"
