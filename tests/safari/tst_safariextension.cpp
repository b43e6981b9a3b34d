/*
 * Drives a SafariThread through a SafariExtensionHandler the way a page would, delivering JSON
 * user-info objects named "velto2" that carry a connection number and a type, and checks what fake
 * host peers receive and what each FakePage hears back. ScriptedWorkspace records every URL the
 * extension asks to open and, depending on its answer setting, connects a HostPeer to the socket
 * path given in that URL's arguments. open() waits for "openResp" and then takes that peer by its
 * index. Each test runs with a temporary container as the current directory and a fresh "log"
 * folder. Cleanup closes every page's connections, waits until no Thread runs and requires an
 * empty ConnectionTable.
 */
#include "acceptthread.h"
#include "connectiontable.h"
#include "fakepage.h"
#include "hostpeer.h"
#include "hostwriter.h"
#include "safariextensionhandler.h"
#include "safarithread.h"
#include "scriptedworkspace.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/time.h>

using namespace velto2sf;

namespace {

// Key holding the message type, both in requests a page sends and in the answers it hears back.
const QString typeKey = QStringLiteral("$orvena.velto2.Msg");

// Extra fields go in first and "conn" and the type are inserted over them, so an extra carrying
// either key is overwritten; e.g. message("req", 1, {{"op", 3}}) gives {op: 3, conn: 1, type:
// "req"}.
QJsonObject message(const QString &type, qint64 conn, const QJsonObject &extra = {})
{
    QJsonObject result = extra;
    result.insert(QStringLiteral("conn"), conn);
    result.insert(typeKey, type);
    return result;
}

// Keeps the order of the messages, so tests compare sequences such as openResp then closeResp; a
// missing or non-text type becomes an empty string through toString().
QStringList typesOf(const QList<QJsonObject> &messages)
{
    QStringList types;
    for (const QJsonObject &each : messages)
        types << each.value(typeKey).toString();
    return types;
}

// Joins every file in the "log" folder under the current directory, in the order QDir lists them;
// with no files it returns an empty string, which several tests require.
QString logText()
{
    QString text;
    for (const QFileInfo &file : QDir(QStringLiteral("log")).entryInfoList(QDir::Files))
        text += QString::fromUtf8(kavlo::test::readFile(file.filePath()));
    return text;
}

// A socket file as the extension leaves one behind, dated ageSeconds back.
void makeSocketFile(const QString &path, qint64 ageSeconds)
{
    // Bytes after the name stay zero because the address was value-initialized, and they end the
    // path in sun_path.
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    // Binding creates the socket file on disk; closing the descriptor afterwards leaves that file
    // behind with nobody listening.
    QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    ::close(fd);
    // Access and modification times are both set ageSeconds back; lutimes dates the file itself
    // rather than anything it points to, e.g. 25 * 3600 makes it 25 hours old.
    const timeval then{ ::time(nullptr) - ageSeconds, 0 };
    const timeval times[2]{ then, then };
    QVERIFY(::lutimes(name.constData(), times) == 0);
}

} // namespace

// Every test uses one SafariThread for the whole case; per-test state lives in the workspace and
// the page list, which init() and cleanup() reset.
class TestSafariExtension : public QObject
{
    Q_OBJECT

private:
    // Becomes the current directory in initTestCase, so the relative "log" and "tmp" paths used
    // here resolve inside it.
    QTemporaryDir m_container;
    QString m_startFolder;
    // Handed by reference to the SafariThread, which is reset in cleanupTestCase while this member
    // lives on.
    SafariExtensionHandler m_handler;
    std::unique_ptr<SafariThread> m_safari;
    ScriptedWorkspace m_workspace;
    std::shared_ptr<FakePage> m_page;
    // Every page made during one test, so closeEverything() can send each a close for all its
    // connections.
    QList<std::shared_ptr<FakePage>> m_pages;

    // Passing std::nullopt gives a page without a URL, as the origin data rows use.
    std::shared_ptr<FakePage> newPage(
            const std::optional<QUrl> &url = QUrl(QStringLiteral("https://portal.example/sign")))
    {
        auto page = std::make_shared<FakePage>(url);
        m_pages.append(page);
        return page;
    }

    // Always uses the name "velto2"; malformedMessagesAreIgnored calls m_safari->deliver directly
    // to try other names or no user info.
    void deliver(const std::shared_ptr<FakePage> &page, const QJsonObject &userInfo)
    {
        m_safari->deliver(QStringLiteral("velto2"), page, userInfo);
    }

    // Opens a connection and returns the host that it reached, once the page has heard "openResp".
    std::shared_ptr<HostPeer> open(const std::shared_ptr<FakePage> &page, qint64 conn)
    {
        // Counting peers before the request makes the host that answers it the one at this index,
        // provided no other host connects meanwhile.
        const int hosts = m_workspace.peers().size();
        deliver(page, message(QStringLiteral("openReq"), conn));
        // QTRY_VERIFY returns from the enclosing function on failure, so it sits in a lambda that
        // returns void instead of this function returning a pointer.
        [&] { QTRY_VERIFY(typesOf(page->messagesOf(conn)).contains(QStringLiteral("openResp"))); }();
        return m_workspace.peer(hosts);
    }

    // The extension's own end of every connection still open, then every thread ended.
    void closeEverything()
    {
        // Connection number -1 closes every connection of the page, as
        // closeReqForAllClosesEveryConnectionOfThePageOnly checks.
        for (const auto &page : std::as_const(m_pages))
            deliver(page, message(QStringLiteral("closeReq"), -1));
        // Waiting until the Safari thread is idle makes sure the closes above were handled before
        // threads are counted.
        m_safari->waitIdle();
        QTRY_COMPARE(Thread::running(), 0);
        // Runs events queued by the ending threads before the next test's checks.
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_container.isValid());
        m_startFolder = QDir::currentPath();
        // The extension's ./tmp socket folder and the log folder are relative to this directory,
        // so they land in the container.
        QVERIFY(QDir::setCurrent(m_container.path()));
        m_safari = std::make_unique<SafariThread>(m_handler);
    }

    void init()
    {
        m_workspace.clear();
        // The accept timeout is a global setting; acceptGivesUpAfterItsTimeOut lowers it to 300
        // ms, so each test starts from 60000 again.
        AcceptThread::setAcceptTimeout(60000);
        // A new, empty log folder lets logText() see only this test's lines; several tests expect
        // it to stay empty.
        QDir(QStringLiteral("log")).removeRecursively();
        QVERIFY(QDir().mkdir(QStringLiteral("log")));
        m_pages.clear();
        m_page = newPage();
    }

    void cleanup()
    {
        closeEverything();
        // Once every page has closed everything, no connection may be left in the table.
        QVERIFY(ConnectionTable::connections().isEmpty());
        m_page.reset();
        m_pages.clear();
    }

    void cleanupTestCase()
    {
        // The thread is ended while the current directory is still the container, before going
        // back to the start folder.
        m_safari.reset();
        QDir::setCurrent(m_startFolder);
    }

    void openReqOpensTheRedirectUrlAndAnswersOnceTheHostConnects()
    {
        // With this answer the workspace only records the URL, so the test connects its own
        // HostPeer and can watch the time before it does.
        m_workspace.setAnswer(ScriptedWorkspace::Answer::Nothing);
        deliver(m_page, message(QStringLiteral("openReq"), 7));
        QTRY_COMPARE(m_workspace.urls().size(), 1);
        const QUrl url = m_workspace.urls().first();
        // Apart from the fragment the URL is fixed; the two arguments are read from it by
        // ScriptedWorkspace::args, and the query must stay empty.
        QCOMPARE(url.toString(QUrl::RemoveFragment), QStringLiteral("orvena-kavlo2:sk.orvena.velto2.nm"));
        QVERIFY(url.query().isEmpty());
        const QStringList args = ScriptedWorkspace::args(url);
        QCOMPARE(args.size(), 2);
        QCOMPARE(args[0], QStringLiteral("--unix"));
        // The socket path is the current directory, then "/./tmp/", an upper-case UUID and
        // ".unix", e.g. <dir>/./tmp/0A1B2C3D-0000-1111-2222-333344445555.unix.
        const QRegularExpression socketName(
                QStringLiteral("^%1/\\./tmp/[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.unix$")
                        .arg(QRegularExpression::escape(QDir::currentPath())));
        QVERIFY2(socketName.match(args[1]).hasMatch(), qPrintable(args[1]));

        // Listening, no answer yet: the page hears nothing until a host connects.
        QVERIFY(QFileInfo(args[1]).exists());
        // 100 ms with the socket listening and no host: the page must not have heard an openResp
        // yet.
        QTest::qWait(100);
        QVERIFY(m_page->messages().isEmpty());

        HostPeer host(args[1]);
        QVERIFY(host.isConnected());
        QTRY_COMPARE(m_page->messagesOf(7), QList<QJsonObject>({ message(QStringLiteral("openResp"), 7) }));
        // Once a host has connected, the socket file is gone from the folder.
        QVERIFY(!QFileInfo(args[1]).exists());
        QVERIFY(ConnectionTable::connections().find(m_page.get(), 7));
        // The socket folder must not be readable by group or others.
        QCOMPARE(QFileInfo(QStringLiteral("tmp")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

        // A clean close from the host gives closeResp with an empty error string, not a missing
        // one.
        host.closeConnection();
        QTRY_COMPARE(typesOf(m_page->messagesOf(7)), QStringList({ "openResp", "closeResp" }));
        QCOMPARE(m_page->messagesOf(7).last().value(QStringLiteral("error")), QJsonValue(QString()));
    }

    // The host gets the whole object, "conn" and type key included, with non-ASCII text, U+2028,
    // quotes, a backslash and a nested object unchanged.
    void reqReachesTheHostWholeAndUnchanged()
    {
        const auto host = open(m_page, 1);
        const QJsonObject request = message(QStringLiteral("req"), 1,
                { { "op", 3 }, { "jSeq", 0 }, { "value", "žluť \u2028 \"quoted\" \\" },
                        { "nested", QJsonObject{ { "a", 1.5 } } } });
        deliver(m_page, request);
        QTRY_COMPARE(host->messages(), QList<QJsonObject>({ request }));
    }

    // Op -6 is an origin request: whatever value the page sent is replaced with the page's own
    // scheme, lower-cased host and any port, with no user info, path, query or fragment.
    void originRequestCarriesThePagesOwnOrigin_data()
    {
        QTest::addColumn<std::optional<QUrl>>("pageUrl");
        QTest::addColumn<QJsonValue>("sentValue");
        QTest::addColumn<QJsonValue>("expectedValue");
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("port") << std::optional(QUrl("https://portal.example:8443/sign/here?x=1#top"))
                              << QJsonValue("https://forged.example") << QJsonValue("https://portal.example:8443");
        QTest::newRow("no port") << std::optional(QUrl("https://user:pw@Portal.Example/a/b/")) << none
                                 << QJsonValue("https://portal.example");
        QTest::newRow("forged value, plain http")
                << std::optional(QUrl("http://10.0.0.5/")) << QJsonValue("https://bank.example")
                << QJsonValue("http://10.0.0.5");
        // A page without a URL gets the value removed entirely rather than forwarded.
        QTest::newRow("page without a URL") << std::optional<QUrl>() << QJsonValue("https://bank.example") << none;
    }

    void originRequestCarriesThePagesOwnOrigin()
    {
        QFETCH(std::optional<QUrl>, pageUrl);
        QFETCH(QJsonValue, sentValue);
        QFETCH(QJsonValue, expectedValue);
        const auto page = newPage(pageUrl);
        const auto host = open(page, 4);
        QJsonObject request = message(QStringLiteral("req"), 4, { { "op", -6 }, { "jSeq", 0 } });
        if (!sentValue.isUndefined())
            request.insert(QStringLiteral("value"), sentValue);
        deliver(page, request);
        QTRY_COMPARE(host->messages().size(), 1);
        QJsonObject expected = request;
        expected.remove(QStringLiteral("value"));
        if (!expectedValue.isUndefined())
            expected.insert(QStringLiteral("value"), expectedValue);
        QCOMPARE(host->messages().first(), expected);
    }

    void hostMessagesReachThePageAsResp()
    {
        const auto host = open(m_page, 2);
        // The host's own "conn" 99 and closeResp type are overwritten: the page hears it under
        // connection 2 as "resp".
        host->send({ { "op", "log" }, { "jSeq", 0 }, { "conn", 99 }, { typeKey, "closeResp" }, { "text", "ünïcode" } });
        host->send({ { "op", 3 }, { "jSeq", 1 }, { "value", QJsonArray{ 1, 2 } } });
        // Three messages: the openResp, then one resp for each host frame.
        QTRY_COMPARE(m_page->messagesOf(2).size(), 3);
        QCOMPARE(m_page->messagesOf(2)[1],
                message(QStringLiteral("resp"), 2, { { "op", "log" }, { "jSeq", 0 }, { "text", "ünïcode" } }));
        QCOMPARE(m_page->messagesOf(2)[2],
                message(QStringLiteral("resp"), 2, { { "op", 3 }, { "jSeq", 1 }, { "value", QJsonArray{ 1, 2 } } }));
        // Nothing is delivered under the number the host wrote into its message.
        QCOMPARE(m_page->messagesOf(99).size(), 0);
    }

    void framesAreCutFromWhateverTheReceivesBring_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<int>("frames");
        // Frames come from HostPeer::frame; the "negative length" row below shows a frame starts
        // with a raw 4-byte length.
        const QByteArray first = HostPeer::frame(QJsonObject{ { "jSeq", 0 }, { "op", "a" } });
        const QByteArray second = HostPeer::frame(QJsonObject{ { "jSeq", 1 }, { "op", "b" } });
        QTest::newRow("two frames in one write") << QList<QByteArray>{ first + second } << 2;
        QList<QByteArray> bytes;
        for (char byte : first + second)
            bytes.append(QByteArray(1, byte));
        QTest::newRow("one byte at a time") << bytes << 2;
        // The first two bytes cut the length itself in half, and the third write joins the end of
        // one frame with the start of the next.
        QTest::newRow("length split, then body with the next frame")
                << QList<QByteArray>{ first.left(2), first.mid(2, 5), first.mid(7) + second.left(6), second.mid(6) }
                << 2;
        // 3 << 20 is 3145728 characters; the writes cut at 1000 bytes and then at 1000 + 2097152,
        // and the last piece carries the second frame too.
        const QByteArray big
                = HostPeer::frame(QJsonObject{ { "jSeq", 0 }, { "op", "big" }, { "value", QString(3 << 20, 'x') } });
        QTest::newRow("a frame larger than the starting buffer")
                << QList<QByteArray>{ big.left(1000), big.mid(1000, 2 << 20), big.mid(1000 + (2 << 20)) + second } << 2;
        // A frame holding just "{}" still yields one resp message.
        QTest::newRow("empty object") << QList<QByteArray>{ HostPeer::frame(QByteArray("{}")) } << 1;
    }

    void framesAreCutFromWhateverTheReceivesBring()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(int, frames);
        const auto host = open(m_page, 3);
        for (const QByteArray &bytes : writes) {
            host->sendRaw(bytes);
            // A short pause between writes makes them more likely to arrive as separate receives.
            if (writes.size() > 1)
                QThread::usleep(200);
        }
        // One more than the frame count, for the openResp that came first.
        QTRY_COMPARE(m_page->messagesOf(3).size(), 1 + frames);
        const QList<QJsonObject> got = m_page->messagesOf(3);
        for (int i = 1; i < got.size(); ++i) {
            QCOMPARE(got[i].value(typeKey), QJsonValue("resp"));
            // jSeq order is checked only with two frames, where messages 1 and 2 must carry 0 and
            // 1.
            if (frames > 1)
                QCOMPARE(got[i].value(QStringLiteral("jSeq")), QJsonValue(i - 1));
        }
        // After a short wait the count must not have grown, so no leftover bytes became an extra
        // message.
        QTest::qWait(50);
        QCOMPARE(m_page->messagesOf(3).size(), 1 + frames);
    }

    void closeReqClosesOneConnection()
    {
        const auto one = open(m_page, 1);
        const auto two = open(m_page, 2);
        deliver(m_page, message(QStringLiteral("closeReq"), 1));
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "closeResp" }));
        QCOMPARE(m_page->messagesOf(1).last().value(QStringLiteral("error")), QJsonValue(QString()));
        // The host side sees its end of the stream once the connection is closed.
        QTRY_VERIFY(one->sawEnd());
        QVERIFY(!ConnectionTable::connections().find(m_page.get(), 1));

        // The other connection still carries both ways.
        QVERIFY(!two->sawEnd());
        deliver(m_page, message(QStringLiteral("req"), 2, { { "op", 1 } }));
        two->send({ { "jSeq", 0 } });
        QTRY_COMPARE(two->messages().size(), 1);
        QTRY_COMPARE(typesOf(m_page->messagesOf(2)), QStringList({ "openResp", "resp" }));
        // An unknown number closes nothing.
        deliver(m_page, message(QStringLiteral("closeReq"), 5));
        QTest::qWait(50);
        QVERIFY(!two->sawEnd());
    }

    void closeReqForAllClosesEveryConnectionOfThePageOnly()
    {
        const auto other = newPage();
        const auto one = open(m_page, 1);
        const auto two = open(m_page, 2);
        // The other page also uses number 1; numbers only count within their own page.
        const auto foreign = open(other, 1);
        deliver(m_page, message(QStringLiteral("closeReq"), -1));
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "closeResp" }));
        QTRY_COMPARE(typesOf(m_page->messagesOf(2)), QStringList({ "openResp", "closeResp" }));
        QTRY_VERIFY(one->sawEnd() && two->sawEnd());
        QTest::qWait(50);
        // The other page's connection with the same number is untouched and hears no closeResp.
        QVERIFY(!foreign->sawEnd());
        QCOMPARE(typesOf(other->messagesOf(1)), QStringList({ "openResp" }));
        QCOMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "closeResp" }));
    }

    void hostClosingAtOnceGivesOpenRespThenClosedResp()
    {
        // The host connects and drops at once, yet the page must still hear openResp before
        // closeResp.
        m_workspace.setOnOpen([](const QString &socketPath) {
            HostPeer host(socketPath);
            host.closeConnection();
        });
        deliver(m_page, message(QStringLiteral("openReq"), 9));
        QTRY_COMPARE(typesOf(m_page->messagesOf(9)), QStringList({ "openResp", "closeResp" }));
        QCOMPARE(m_page->messagesOf(9).last().value(QStringLiteral("error")), QJsonValue(QString()));
    }

    void failingOpenGivesOneClosedRespAndNoOpenResp_data()
    {
        QTest::addColumn<ScriptedWorkspace::Answer>("answer");
        QTest::newRow("fails at once") << ScriptedWorkspace::Answer::FailAtOnce;
        QTest::newRow("fails later, from another thread") << ScriptedWorkspace::Answer::FailLater;
    }

    void failingOpenGivesOneClosedRespAndNoOpenResp()
    {
        QFETCH(ScriptedWorkspace::Answer, answer);
        m_workspace.setAnswer(answer);
        deliver(m_page, message(QStringLiteral("openReq"), 1));
        // Whether the workspace fails at once or later from another thread, every thread ends.
        QTRY_COMPARE(Thread::running(), 0);
        QTRY_COMPARE(m_page->messagesOf(1).size(), 1);
        // Waiting and then counting again shows no openResp follows the single closeResp.
        QTest::qWait(50);
        const QList<QJsonObject> got = m_page->messagesOf(1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].value(typeKey), QJsonValue("closeResp"));
        QCOMPARE(got[0].value(QStringLiteral("error")),
                QJsonValue("Specified native messaging host not found. no handler for the scheme"));
        // System is needed to list sockets; the folder must be empty, so the socket file was
        // removed.
        QCOMPARE(QDir(QStringLiteral("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                QStringList());
        // This failure is reported to the page without an "err: " line in the log.
        QVERIFY(!logText().contains(QStringLiteral("err: ")));
    }

    void failingReopenLeavesTheOpenConnectionInPlace()
    {
        const auto host = open(m_page, 1);
        m_workspace.setAnswer(ScriptedWorkspace::Answer::FailAtOnce);
        // Reopening number 1 fails with a closeResp, but the connection already under that number
        // still carries requests to its host.
        deliver(m_page, message(QStringLiteral("openReq"), 1));
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "closeResp" }));
        deliver(m_page, message(QStringLiteral("req"), 1, { { "op", 2 } }));
        QTRY_COMPARE(host->messages().size(), 1);
    }

    void badHostFrameEndsTheConnectionWithItsDescription_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("array") << HostPeer::frame(QByteArray("[1,2]")) << "not a JSON object";
        QTest::newRow("not JSON") << HostPeer::frame(QByteArray("{\"op\": ")) << "not JSON";
        QTest::newRow("string") << HostPeer::frame(QByteArray("\"text\"")) << "JSON";
        // Four raw bytes of -5 in host byte order stand in for a frame header whose length is
        // negative.
        const qint32 negative = -5;
        QTest::newRow("negative length") << QByteArray(reinterpret_cast<const char *>(&negative), 4)
                                         << "negative frame length: -5";
    }

    void badHostFrameEndsTheConnectionWithItsDescription()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const auto host = open(m_page, 6);
        // A good frame first, so the page hears a resp before the closeResp caused by the bad one.
        host->send({ { "jSeq", 0 } });
        host->sendRaw(bytes);
        QTRY_COMPARE(typesOf(m_page->messagesOf(6)), QStringList({ "openResp", "resp", "closeResp" }));
        const QString description = m_page->messagesOf(6).last().value(QStringLiteral("error")).toString();
        QVERIFY2(description.contains(error), qPrintable(description));
        QTRY_VERIFY(host->sawEnd());
        // The same description is logged on an ": err: " line.
        QTRY_VERIFY(logText().contains(QStringLiteral(": err: ") + description + u'\n'));

        // The extension goes on serving.
        const auto next = open(m_page, 7);
        QVERIFY(next && next->isConnected());
    }

    void reqForAnUnknownConnectionIsLoggedAndDropped()
    {
        const auto host = open(m_page, 1);
        deliver(m_page, message(QStringLiteral("req"), 8, { { "op", 1 } }));
        QTRY_VERIFY(logText().contains(QStringLiteral("ERROR: Unknown conn: 8\n")));
        const QStringList lines = logText().split(u'\n', Qt::SkipEmptyParts);
        // Two log lines: the unknown number, then the open connections listed per page, such as
        // "{page 0x...: [1]}".
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: ERROR: Unknown conn: "
                                                                    "\\{page 0x[0-9a-f]+: \\[1\\]\\}$"))));
        QTest::qWait(50);
        // The request for number 8 never reaches the host of number 1.
        QVERIFY(host->frames().isEmpty());
        QCOMPARE(m_page->messagesOf(8).size(), 0);
    }

    void malformedMessagesAreIgnored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QJsonObject>>("userInfo");
        // Each row must be dropped: a wrong name, no user info, missing, text or fractional
        // "conn", a non-text or missing type, an unknown type, or a type that pages hear rather
        // than send.
        QTest::newRow("other name") << "other" << std::optional(message(QStringLiteral("openReq"), 1));
        QTest::newRow("no user info") << "velto2" << std::optional<QJsonObject>();
        QTest::newRow("no conn") << "velto2" << std::optional(QJsonObject{ { typeKey, "openReq" } });
        QTest::newRow("conn as text") << "velto2"
                                      << std::optional(QJsonObject{ { "conn", "1" }, { typeKey, "openReq" } });
        QTest::newRow("conn not whole") << "velto2"
                                        << std::optional(QJsonObject{ { "conn", 1.5 }, { typeKey, "openReq" } });
        QTest::newRow("type not text") << "velto2" << std::optional(QJsonObject{ { "conn", 1 }, { typeKey, 3 } });
        QTest::newRow("no type") << "velto2" << std::optional(QJsonObject{ { "conn", 1 } });
        QTest::newRow("unknown type") << "velto2" << std::optional(message(QStringLiteral("openRequest"), 1));
        QTest::newRow("answer type from a page") << "velto2" << std::optional(message(QStringLiteral("openResp"), 1));
    }

    void malformedMessagesAreIgnored()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QJsonObject>, userInfo);
        m_safari->deliver(name, m_page, userInfo);
        // Waiting for the idle thread, then requiring no running threads, no opened URL, no page
        // message and an empty log, shows the message was ignored without a trace.
        m_safari->waitIdle();
        QCOMPARE(Thread::running(), 0);
        QTest::qWait(50);
        QVERIFY(m_workspace.urls().isEmpty());
        QVERIFY(m_page->messages().isEmpty());
        QCOMPARE(logText(), QString());
    }

    void concurrentSendsReachTheHostAsWholeFrames()
    {
        const auto host = open(m_page, 1);
        // Origin requests are written from the main queue while Safari's thread writes the others.
        constexpr int rounds = 40;
        for (int i = 0; i < rounds; ++i) {
            // Even jSeq goes out as an origin request, odd jSeq as op 5, each padded large so
            // writes from the two writers could interleave if frames were not kept whole.
            deliver(m_page,
                    message(QStringLiteral("req"), 1,
                            { { "op", -6 }, { "jSeq", 2 * i }, { "pad", QString(100000, 'o') } }));
            deliver(m_page,
                    message(QStringLiteral("req"), 1,
                            { { "op", 5 }, { "jSeq", 2 * i + 1 }, { "value", QString(150000, 's') } }));
        }
        // Up to 20 s for all 80 frames, each about 100000 to 150000 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(host->frames().size(), 2 * rounds, 20000);
        QSet<int> seen;
        for (const QByteArray &payload : host->frames()) {
            QJsonParseError error{};
            const QJsonObject received = QJsonDocument::fromJson(payload, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            const int jSeq = received.value(QStringLiteral("jSeq")).toInt();
            // Each frame must parse on its own and keep the op that matches its jSeq parity.
            QCOMPARE(received.value(QStringLiteral("op")).toInt(), jSeq % 2 ? 5 : -6);
            seen.insert(jSeq);
        }
        QCOMPARE(seen.size(), 2 * rounds);
    }

    void aReusedNumberReplacesTheOlderConnectionQuietly()
    {
        const auto older = open(m_page, 1);
        // A second openReq with the same number gives a second openResp and ends the older host's
        // connection.
        deliver(m_page, message(QStringLiteral("openReq"), 1));
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "openResp" }));
        QTRY_VERIFY(older->sawEnd());
        // The second peer to connect is the newer host.
        const auto newer = m_workspace.peer(1);
        // What the older host sends after its end reaches no page, and the new request goes to the
        // newer host only.
        older->send({ { "jSeq", 0 }, { "from", "older" } });
        deliver(m_page, message(QStringLiteral("req"), 1, { { "op", 1 } }));
        QTRY_COMPARE(newer->messages().size(), 1);
        QCOMPARE(older->frames().size(), 0);
        QTest::qWait(100);
        // The older thread has ended without a word to the page: left are the newer connection's accept thread
        // and the writer of its frames.
        QCOMPARE(Thread::running(), 2);
        QCOMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "openResp" }));

        deliver(m_page, message(QStringLiteral("closeReq"), 1));
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), QStringList({ "openResp", "openResp", "closeResp" }));
        QTRY_VERIFY(newer->sawEnd());
        QTest::qWait(50);
        QCOMPARE(m_page->messagesOf(1).size(), 3);
    }

    void acceptGivesUpAfterItsTimeOut()
    {
        // 300 ms, so the error text below carries that number.
        AcceptThread::setAcceptTimeout(300);
        m_workspace.setAnswer(ScriptedWorkspace::Answer::Nothing);
        deliver(m_page, message(QStringLiteral("openReq"), 1));
        QTRY_COMPARE(m_page->messagesOf(1).size(), 1);
        QCOMPARE(m_page->messagesOf(1)[0],
                message(QStringLiteral("closeResp"), 1, { { "error", "No host connected within 300 ms" } }));
        QVERIFY(logText().contains(QStringLiteral(": err: No host connected within 300 ms\n")));
        QTRY_COMPARE(Thread::running(), 0);
        // The listening socket file is removed after the timeout.
        QCOMPARE(QDir(QStringLiteral("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                QStringList());
    }

    // A host that reads nothing (as during a detached launch) holds up neither Safari's thread nor the main
    // queue: another page still opens its connection, and the page's own closeReq ends the stalled one at once.
    void aStalledHostBlocksNobody()
    {
        // Hosts connected from here on read nothing, so about 4 MB of requests and an origin
        // request pile up for this one.
        m_workspace.setHostsRead(false);
        const std::shared_ptr<HostPeer> stalled = open(m_page, 1);
        QVERIFY(stalled && stalled->isConnected());
        const QString pad(1000000, u'x');
        for (int i = 0; i < 4; ++i)
            deliver(m_page, message(QStringLiteral("req"), 1, { { "op", 2 }, { "pad", pad } }));
        deliver(m_page, message(QStringLiteral("req"), 1, { { "op", -6 } }));
        // Hosts opened from now on read again, so the other page's connection works while the
        // first stays stalled.
        m_workspace.setHostsRead(true);
        const std::shared_ptr<FakePage> other = newPage();
        const std::shared_ptr<HostPeer> reading = open(other, 7);
        QVERIFY(reading && reading->isConnected());
        deliver(other, message(QStringLiteral("req"), 7, { { "op", "ping" } }));
        QTRY_COMPARE(reading->messages().size(), 1);
        deliver(m_page, message(QStringLiteral("closeReq"), 1));
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), (QStringList{ "openResp", "closeResp" }));
        // A page's own close of the stalled connection reports an empty error.
        QCOMPARE(m_page->messagesOf(1)[1].value(QStringLiteral("error")), QJsonValue(""));
        QVERIFY(typesOf(other->messagesOf(7)) == QStringList{ "openResp" });
    }

    // More than the bound waiting for a host that reads nothing: the connection ends, and the page hears why.
    void aConnectionWhoseQueueOverflowsIsClosed()
    {
        m_workspace.setHostsRead(false);
        const std::shared_ptr<HostPeer> stalled = open(m_page, 1);
        QVERIFY(stalled && stalled->isConnected());
        const QString pad(1000000, u'x');
        // Keeps sending 1000000-character pads until more than maxQueuedBytes plus 2000000 have
        // gone out, past what the writer may hold.
        for (qsizetype sent = 0; sent <= HostWriter::maxQueuedBytes + 2000000; sent += pad.size())
            deliver(m_page, message(QStringLiteral("req"), 1, { { "op", 2 }, { "pad", pad } }));
        m_safari->waitIdle();
        QTRY_COMPARE(typesOf(m_page->messagesOf(1)), (QStringList{ "openResp", "closeResp" }));
        const QString error = m_page->messagesOf(1)[1].value(QStringLiteral("error")).toString();
        // The overflow closes the connection with a message starting "The host takes no messages",
        // also logged as ERROR.
        QVERIFY2(error.startsWith(QStringLiteral("The host takes no messages")), qPrintable(error));
        QVERIFY(logText().contains(QStringLiteral(": ERROR: ") + error + u'\n'));
        QTRY_VERIFY(ConnectionTable::connections().isEmpty());
    }

    // Far beyond what a socket address holds: only the socket's name inside the container must fit.
    void aDeepContainerStillConnects()
    {
        const QString here = QDir::currentPath();
        // The new current directory is 201 characters long, far more than a Unix socket address
        // holds, yet connecting must still work.
        const QString deep = here + u'/' + QString(200 - here.size(), 'd');
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(QDir::setCurrent(deep));
        // The guard restores the directory even when a QVERIFY returns early.
        const auto back = qScopeGuard([&] { QDir::setCurrent(here); });
        // The log folder is made here because logText() reads it relative to the new current
        // directory.
        QVERIFY(QDir().mkdir(QStringLiteral("log")));
        const std::shared_ptr<HostPeer> host = open(m_page, 1);
        QVERIFY(host);
        QVERIFY(host->isConnected());
        QVERIFY(ScriptedWorkspace::args(m_workspace.urls().value(0)).value(1).startsWith(deep + u'/'));
        deliver(m_page, message(QStringLiteral("req"), 1, { { "op", "ping" } }));
        QTRY_COMPARE(host->messages().size(), 1);
        host->send(QJsonObject{ { "op", "pong" } });
        QTRY_COMPARE(m_page->messagesOf(1).size(), 2);
        QCOMPARE(m_page->messagesOf(1)[1].value(QStringLiteral("op")), QJsonValue("pong"));
        // Everything is closed before the guard switches back, so the log inside the deep folder
        // is checked afterwards.
        closeEverything();
        QCOMPARE(typesOf(m_page->messagesOf(1)).last(), QStringLiteral("closeResp"));
        QVERIFY(logText().isEmpty());
    }

    void aConnectionFromAnotherUserIsDropped()
    {
        if (::geteuid() != 0)
            QSKIP("Connecting as another user needs root to start setpriv");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !QFile::exists("/usr/bin/python3"))
            QSKIP("setpriv (util-linux) or /usr/bin/python3 is not installed");
        // Stays -1 until the foreign process returns its exit status.
        std::atomic<int> foreignStatus = -1;
        std::shared_ptr<HostPeer> host;
        std::atomic<bool> hostReady = false;
        m_workspace.setAnswer(ScriptedWorkspace::Answer::Nothing);
        m_workspace.setOnOpen([&foreignStatus, &host, &hostReady](const QString &socketPath) {
            // Open the folders and the socket to others for the moment: the peer check is what must refuse it.
            ::chmod(".", 0711);
            ::chmod("tmp", 0711);
            ::chmod(socketPath.toLocal8Bit().constData(), 0777);
            // Runs on a detached thread so the open callback returns while the foreign process and
            // the real host connect.
            Thread::detach([&foreignStatus, &host, &hostReady, socketPath] {
                // Runs Python as user and group 65534; it exits 0 when the extension closes the
                // socket without sending anything, and 3 otherwise.
                foreignStatus = QProcess::execute(QStringLiteral("setpriv"),
                        { "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                                "sys.exit(0 if s.recv(1)==b'' else 3)",
                                socketPath });
                host = std::make_shared<HostPeer>(socketPath);
                hostReady = true;
            });
        });
        deliver(m_page, message(QStringLiteral("openReq"), 1));
        // The page hears openResp only once the real host has connected, after the foreign one was
        // refused.
        QTRY_COMPARE_WITH_TIMEOUT(typesOf(m_page->messagesOf(1)), QStringList({ "openResp" }), 10000);
        ::chmod("tmp", 0700);
        ::chmod(".", 0700);
        // The foreign connection was closed on it rather than taken.
        QCOMPARE(foreignStatus.load(), 0);
        QTRY_VERIFY(hostReady.load());
        QVERIFY(host->isConnected());
        deliver(m_page, message(QStringLiteral("req"), 1, { { "op", 1 } }));
        QTRY_COMPARE(host->messages().size(), 1);
        QVERIFY(logText().contains(QStringLiteral("err: Refused a host connection from user id 65534\n")));
    }

    // Builds entries that must survive cleanTemp: a plain file, an old regular ".unix" file, a
    // young socket, an old socket in a subfolder, an old ".sock" socket and, as root, an old
    // socket owned by user 65534; only tmp/old.unix must go.
    void cleanTempRemovesOnlyOurOwnStaleSockets()
    {
        QDir(QStringLiteral("tmp")).removeRecursively();
        QVERIFY(QDir().mkdir(QStringLiteral("tmp")));
        QVERIFY(QDir().mkdir(QStringLiteral("tmp/sub")));
        kavlo::test::writeFile(QStringLiteral("tmp/aaa.txt"), "not ours");
        kavlo::test::writeFile(QStringLiteral("tmp/file.unix"), "a file, not a socket");
        const timeval old{ ::time(nullptr) - 25 * 3600, 0 };
        const timeval times[2]{ old, old };
        QVERIFY(::utimes("tmp/file.unix", times) == 0);
        makeSocketFile(QStringLiteral("tmp/old.unix"), 25 * 3600);
        makeSocketFile(QStringLiteral("tmp/young.unix"), 3600);
        makeSocketFile(QStringLiteral("tmp/sub/old.unix"), 25 * 3600);
        makeSocketFile(QStringLiteral("tmp/old.sock"), 25 * 3600);
        const bool root = ::geteuid() == 0;
        if (root) {
            makeSocketFile(QStringLiteral("tmp/foreign.unix"), 25 * 3600);
            QVERIFY(::lchown("tmp/foreign.unix", 65534, 65534) == 0);
        }
        // Opened to group and others here; after cleanTemp those permission bits must all be
        // clear.
        QVERIFY(::chmod("tmp", 0755) == 0);

        // Success is reported as std::nullopt.
        QCOMPARE(AcceptThread::cleanTemp(), std::nullopt);
        QStringList left;
        QDirIterator walk(QStringLiteral("tmp"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                QDirIterator::Subdirectories);
        while (walk.hasNext())
            left << walk.next();
        left.sort();
        QStringList expected{ "tmp/aaa.txt", "tmp/file.unix", "tmp/old.sock", "tmp/sub", "tmp/young.unix" };
        if (root)
            expected << "tmp/foreign.unix";
        expected.sort();
        QCOMPARE(left, expected);
        QCOMPARE(QFileInfo(QStringLiteral("tmp")).permissions() & 0x0077, 0);
        QDir(QStringLiteral("tmp")).removeRecursively();
    }

    void anUnusableSocketFolderEndsTheConnection()
    {
        QDir(QStringLiteral("tmp")).removeRecursively();
        // A plain file named "tmp" stands where the socket folder should be.
        kavlo::test::writeFile(QStringLiteral("tmp"), "a file in the folder's place");
        deliver(m_page, message(QStringLiteral("openReq"), 1));
        QTRY_COMPARE(m_page->messagesOf(1).size(), 1);
        QCOMPARE(m_page->messagesOf(1)[0],
                message(QStringLiteral("closeResp"), 1, { { "error", "The socket folder ./tmp is not a folder" } }));
        // The same text is logged twice: once by cleanTemp and once as the connection's error, and
        // no URL is opened.
        const QString log = logText();
        QVERIFY2(log.contains(QStringLiteral(": cleanTemp err: The socket folder ./tmp is not a folder\n")),
                qPrintable(log));
        QVERIFY(log.contains(QStringLiteral(": err: The socket folder ./tmp is not a folder\n")));
        QVERIFY(m_workspace.urls().isEmpty());
        QVERIFY(QFile::remove(QStringLiteral("tmp")));
    }
};

KAVLO_TEST_MAIN(TestSafariExtension)
#include "tst_safariextension.moc"
