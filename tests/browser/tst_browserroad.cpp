// The system's road in a real browser: headless Chromium loads the test extension (tests/browser/extension,
// fixed key, so the fixed id that a test build registers) and the extension's service worker runs the
// steps this test hands it over loopback, on a native-messaging port to "sk.orvena.velto2.nm". The road:
// the redirector that `kavlo2 --register` linked, the opener (gio) with the desktop entry of the same
// registration, kavlo2Outer, the host, kavlo2 fetching a signed descriptor over HTTPS from the test server,
// the installation (the offer answered on Xvfb, the choice remembered), and the test application
// (helper_nmapplication in "hangup" mode, installed as the product's program), which echoes every value.
// Everything runs under a temporary HOME; every process of the chain is ended by its recorded pid
// afterwards, and the test fails if any of them survives that.
#include "browsersession.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "xvfbdisplay.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <memory>

using namespace kavlo::test;

namespace {

const QString kavlo2 = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
const QString echoHost = QStringLiteral(KAVLO_TEST_HELPERS_DIR "/helper_echohost");
const QString productId = QStringLiteral("sk.orvena.app.road");
const QString productVersion = QStringLiteral("1.0.0");
// The processes of the road after the browser; the installed test application runs as "app".
const QStringList roadPrograms{ QStringLiteral("velto2Nm"), QStringLiteral("kavlo2Outer"), QStringLiteral("kavlo2"),
    QStringLiteral("app"), QStringLiteral("gio") };
constexpr int launchTimeoutMs = 90000;

QJsonObject connectStep()
{
    return { { QStringLiteral("host"), BrowserSession::hostName() } };
}

// A message without its "jSeq", which the host numbers on its own.
QJsonObject unnumbered(QJsonObject message)
{
    message.remove(QStringLiteral("jSeq"));
    return message;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact).left(2000));
}

// A text of `units` UTF-16 units in one-, two- and three-byte UTF-8 characters, with a surrogate pair at each of
// `pairs` (the index of its high surrogate).
QString longText(qsizetype units, const QList<qsizetype> &pairs)
{
    static const char16_t pattern[] = { u'a', u'\u017e', u'Z', u'\u2713', u' ', u'\u010d' };
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(pattern[i % std::size(pattern)]);
    for (const qsizetype at : pairs) {
        text[at] = QChar(char16_t(0xd83d));
        text[at + 1] = QChar(char16_t(0xde00));
    }
    return text;
}

QByteArray longBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 0x9e3779b9u;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// Command lines as a failure message shows them, one per line.
QString commandLinesText(const QList<QStringList> &commandLines)
{
    QStringList lines;
    for (const QStringList &commandLine : commandLines)
        lines.append(commandLine.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// LeakSanitizer's suppressions for this test process alone (the programs of the road are checked in full): now
// and then, when the road runs fast, state allocated inside libcrypto by the test's own HTTPS server is still
// reported at exit. The library has no frame pointers, so the stacks end in it and name nothing of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}

class TestBrowserRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void extensionKeyGivesRegisteredId();
    void echoHostRoundTrips();
    void registrationLinksTheRoad();
    void launchRoad();
    void productLinkThroughTheOpener();
    void launchDetachedRoad();

private:
    QString configDir() const { return m_session->home() + QStringLiteral("/.orvena/kavlo2"); }
    // The product's descriptor URL, with "arg" items for the application in its fragment when given.
    QUrl productUrl(const QStringList &applicationArguments = {}) const;
    // The host's and kavlo2's logs and the end of Chromium's, for failure messages.
    QString logs() const;
    // Road processes still running.
    QStringList roadAlive() const;
    // Whether a process of the chain ran `program` with exactly these arguments.
    bool ranWith(const QString &program, const QStringList &arguments) const;
    // The page's next `count` value messages (log lines apart); what came instead is logged when they do not.
    QJsonArray expectValues(int count, int timeoutMs = 20000);
    // Posts messages on the page's port, numbered from the page's next "jSeq".
    bool send(QList<QJsonObject> messages);
    // Plays the host's part with the application listening on `token` (started without the host, so the
    // test connects itself): the protocol handshake, one value echoed, then the marker that makes it hang up.
    void talkToApplication(const QString &token);

    QString m_chromium;
    std::unique_ptr<BrowserSession> m_session;
    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<TestHttpServer> m_server;
    QTemporaryDir m_work;
    QUrl m_productUrl;
    qint64 m_nextSeq = 0;
    QString m_skipReason; // why the product road cannot run here
};

void TestBrowserRoad::initTestCase()
{
    m_chromium = BrowserSession::findChromium();
    if (m_chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/setup.sh installs it): the browser road test needs it");
    QVERIFY2(QStringLiteral(KAVLO_CHROME_EXTENSION_IDS).split(QLatin1Char(',')).contains(BrowserSession::extensionId()),
            "This build does not allow the road test's extension: configure with -DKAVLO_USE_TEST_ROOT=ON");
    // One browser for every step: its start is what takes longest. Chromium reads a host's manifest
    // when a page connects, so each test puts in place the one it needs.
    m_session = std::make_unique<BrowserSession>();
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));

#ifndef KAVLO_TEST_TLS_ROOT_BUILT_IN
    m_skipReason = QStringLiteral("this build of kavlo2 does not trust the test root for HTTPS (configure with "
                                  "-DKAVLO_USE_TEST_TLS_ROOT=ON)");
#endif
    if (m_skipReason.isEmpty() && !XvfbDisplay::toolsFound())
        m_skipReason = QStringLiteral("Xvfb or xdotool is missing (scripts/setup.sh installs them)");
    if (m_skipReason.isEmpty()) {
        // The offer to install is the one window of the road; it shows on Xvfb. The browser passes the display
        // on to everything it starts.
        m_display = std::make_unique<XvfbDisplay>();
        QVERIFY(m_display->start());
        QProcessEnvironment display;
        m_display->addTo(display);
        display.insert(QStringLiteral("LANG"), QStringLiteral("sk_SK.UTF-8"));
        m_session->addEnvironment(display);

        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        ProductFixture::Product product;
        product.id = productId;
        product.version = productVersion;
        product.program = helperPath(QStringLiteral("helper_nmapplication"));
        // The launch token reaches the application only where its action forwards the arguments.
        product.actions = ProductFixture::action(
                QStringLiteral("run"), productId, QStringLiteral("<Argument>hangup</Argument><ForwardArguments/>"));
        m_productUrl = ProductFixture(m_server.get(), m_work.path()).serve(QStringLiteral("road.xml"), product);
        // Logs of the host and of kavlo2 (with its standard error) land here.
        QVERIFY(QDir().mkpath(configDir() + QStringLiteral("/log")));
    }
    QVERIFY2(m_session->start(m_chromium, 60000), qPrintable(m_session->errorString()));
}

void TestBrowserRoad::cleanupTestCase()
{
    if (!m_session)
        return;
    const QStringList survivors = m_session->finish();
    m_session.reset();
    m_display.reset();
    QVERIFY2(survivors.isEmpty(), qPrintable(QStringLiteral("Still running: ") + survivors.join(QStringLiteral(", "))));
}

QUrl TestBrowserRoad::productUrl(const QStringList &applicationArguments) const
{
    QUrl url = m_productUrl;
    QUrlQuery fragment;
    for (const QString &argument : applicationArguments)
        fragment.addQueryItem(QStringLiteral("arg"), argument);
    if (!applicationArguments.isEmpty())
        url.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QString TestBrowserRoad::logs() const
{
    QString text;
    const QDir logDir(configDir() + QStringLiteral("/log"));
    for (const QString &name : logDir.entryList(QDir::Files, QDir::Name))
        text += QStringLiteral("\n--- %1\n").arg(name) + QString::fromUtf8(readFile(logDir.filePath(name)).right(4000));
    text += QStringLiteral("\n--- opener.log\n")
            + QString::fromUtf8(readFile(m_session->home() + QStringLiteral("/opener.log")).right(4000));
    text += QStringLiteral("\n--- chromium.log\n")
            + QString::fromUtf8(readFile(m_session->home() + QStringLiteral("/chromium.log")).right(2000));
    return text;
}

QStringList TestBrowserRoad::roadAlive() const
{
    QStringList alive;
    for (const QString &process : m_session->chain().alive()) {
        if (roadPrograms.contains(process.section(QLatin1Char(' '), 0, 0)))
            alive.append(process);
    }
    return alive;
}

bool TestBrowserRoad::ranWith(const QString &program, const QStringList &arguments) const
{
    for (const QStringList &commandLine : m_session->chain().commandLines(program)) {
        if (commandLine.mid(1) == arguments)
            return true;
    }
    return false;
}

QJsonArray TestBrowserRoad::expectValues(int count, int timeoutMs)
{
    const QJsonObject result
            = m_session->run(QStringLiteral("expect"), { { QStringLiteral("count"), count } }, timeoutMs);
    const QJsonArray received = result.value(QStringLiteral("received")).toArray();
    if (received.size() != count)
        qWarning().noquote() << "Expected" << count << "values, got:" << compact(result) << logs();
    return received;
}

bool TestBrowserRoad::send(QList<QJsonObject> messages)
{
    QJsonArray numbered;
    for (QJsonObject &message : messages) {
        message.insert(QStringLiteral("jSeq"), m_nextSeq++);
        numbered.append(message);
    }
    return m_session->run(QStringLiteral("send"), { { QStringLiteral("messages"), numbered } })
            .value(QStringLiteral("sent"))
            .toBool();
}

void TestBrowserRoad::talkToApplication(const QString &token)
{
    // kavlo2 fetches the descriptor and starts the installed application, which then listens.
    const QString path = m_session->tmp() + QLatin1Char('/') + token;
    QLocalSocket socket;
    QDeadlineTimer deadline(launchTimeoutMs);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(1000))
            break;
        QVERIFY2(!deadline.hasExpired(), qPrintable(QStringLiteral("Nothing listens at %1").arg(path) + logs()));
        QTest::qWait(100);
    }
    const auto readExactly = [&socket](qint64 size) {
        QByteArray bytes;
        QDeadlineTimer wait(10000);
        while (bytes.size() < size && !wait.hasExpired()) {
            if (!socket.bytesAvailable())
                socket.waitForReadyRead(100);
            bytes += socket.read(size - bytes.size());
        }
        return bytes;
    };
    // Protocol version 1 as an integer value, answered alike; then the integer 4242, echoed.
    const QByteArray version = QByteArray::fromHex("0201000000");
    socket.write(version);
    socket.flush();
    QCOMPARE(readExactly(version.size()).toHex(), version.toHex());
    const QByteArray value = QByteArray::fromHex("0292100000");
    socket.write(value);
    socket.flush();
    QCOMPARE(readExactly(value.size()).toHex(), value.toHex());
    // The marker -128 makes it hang up; it ends once its last connection has gone.
    socket.write(QByteArray(1, char(0x80)));
    socket.flush();
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
}

// Chromium names an unpacked extension after the SHA-256 of its key: the first 32 hex digits, 0-f as a-p.
void TestBrowserRoad::extensionKeyGivesRegisteredId()
{
    QFile manifest(QStringLiteral(KAVLO_SOURCE_DIR "/tests/browser/extension/manifest.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QByteArray key = QByteArray::fromBase64(
            QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("key")).toString().toLatin1());
    QVERIFY(!key.isEmpty());
    QByteArray id = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    for (char &c : id)
        c = char('a' + QByteArray(1, c).toInt(nullptr, 16));
    QCOMPARE(QString::fromLatin1(id), BrowserSession::extensionId());
}

void TestBrowserRoad::echoHostRoundTrips()
{
    QVERIFY(m_session->writeHostManifest(echoHost));
    const auto removeManifest = qScopeGuard([this] { QFile::remove(m_session->hostManifestPath()); });

    QVERIFY(m_session->run(QStringLiteral("connect"), connectStep()).value(QStringLiteral("connected")).toBool());
    const QJsonObject message{ { QStringLiteral("jSeq"), 1 }, { QStringLiteral("text"), QString(300000, QChar(0x17e)) },
        { QStringLiteral("number"), -2.5 }, { QStringLiteral("list"), QJsonArray{ true, QJsonValue(), 7 } } };
    QVERIFY(m_session->run(QStringLiteral("send"), { { QStringLiteral("message"), message } })
                    .value(QStringLiteral("sent"))
                    .toBool());
    const QJsonObject answer = m_session->run(QStringLiteral("expect"), { { QStringLiteral("count"), 1 } });
    QCOMPARE(answer.value(QStringLiteral("received")).toArray(), QJsonArray{ message });

    // The page lets go: the host's input ends and it goes by itself, before anything is ended for it.
    QVERIFY(m_session->run(QStringLiteral("disconnect")).value(QStringLiteral("closed")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(m_session->chain().alive().filter(QStringLiteral("helper_echohost")).isEmpty(), 10000);
    QVERIFY(m_session->chain().seenPrograms().contains(QStringLiteral("helper_echohost")));
}

// The launcher registers the host and the scheme handler as it does for a user; Chromium and the opener
// find them through what it writes.
void TestBrowserRoad::registrationLinksTheRoad()
{
    QProcess registration;
    registration.setProcessEnvironment(m_session->environment());
    registration.start(kavlo2, { QStringLiteral("--register") });
    QVERIFY(registration.waitForFinished(30000));
    QCOMPARE(registration.exitCode(), 0);
    const QString link = m_session->hostManifestPath();
    QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link));
    QFile manifest(link);
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(manifest.readAll())
                    .object()
                    .value(QStringLiteral("allowed_origins"))
                    .toArray()
                    .contains(QStringLiteral("chrome-extension://%1/").arg(BrowserSession::extensionId())));
    // The host finds kavlo2 through the installation record that registering writes.
    QVERIFY(readFile(m_session->home() + QStringLiteral("/.orvena/kavlo2/installation.xml"))
                    .contains(QFileInfo(kavlo2).canonicalFilePath().toUtf8()));
    QVERIFY(QFileInfo::exists(
            m_session->home() + QStringLiteral("/.local/share/applications/sk.orvena.kavlo2.desktop")));
}

// The page's "launch" travels the whole road, the product is installed on the way, and values of every kind
// go from the page to the application and back; the application's hang-up closes the page's port.
void TestBrowserRoad::launchRoad()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    QVERIFY(m_session->run(QStringLiteral("connect"), connectStep()).value(QStringLiteral("connected")).toBool());
    m_nextSeq = 0;
    QVERIFY(send({ QJsonObject{ { QStringLiteral("op"), QStringLiteral("launch") },
            { QStringLiteral("args"),
                    QJsonObject{ { QStringLiteral("uriList"), QJsonArray{ m_productUrl.toString() } } } },
            { QStringLiteral("protocolMin"), 1 }, { QStringLiteral("protocolMax"), 1 } } }));

    // The offer, "Kavlo 2" and at least 740 pixels wide (the progress dialog has the same title): install and
    // run, the choice remembered (the check box two tabs away), so that later launches show nothing.
    QDeadlineTimer deadline(launchTimeoutMs);
    while (!m_display->answer(QStringLiteral("^Kavlo 2$"), 740,
            { QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Return") })) {
        QVERIFY2(!deadline.hasExpired(), qPrintable(QStringLiteral("The offer never showed") + logs()));
        QTest::qWait(200);
    }

    // The application answered the handshake: "VL0" with its protocol version.
    const QJsonArray reply = expectValues(1, launchTimeoutMs);
    QCOMPARE(reply.size(), 1);
    const QJsonObject launched = unnumbered(reply.first().toObject());
    QCOMPARE(launched,
            (QJsonObject{ { QStringLiteral("op"), QStringLiteral("launch") },
                    { QStringLiteral("code"), QStringLiteral("VL0") },
                    { QStringLiteral("msg"), QStringLiteral("Success") }, { QStringLiteral("token"), QString() },
                    { QStringLiteral("protocolVersion"), 1 } }));
    const QString installed = configDir() + QStringLiteral("/products/%1/%2/bin/app").arg(productId, productVersion);
    QVERIFY(QFileInfo(installed).isExecutable());

    // Each hop started the next one as the road has it (each distinct command line once: the process in
    // between of a detached start is a copy of its parent).
    ProcessChain &chain = m_session->chain();
    QStringList host;
    for (const QStringList &commandLine : chain.commandLines(QStringLiteral("velto2Nm"))) {
        if (commandLine.value(1) == QLatin1String("--unix"))
            host = commandLine;
    }
    QCOMPARE(host.size(), 3);
    QVERIFY(chain.commandLines(QStringLiteral("velto2Nm")).size() >= 2); // and the redirector
    QString redirect;
    for (const QStringList &commandLine : chain.commandLines(QStringLiteral("kavlo2Outer"))) {
        if (commandLine.value(1) == QLatin1String("--open-url"))
            redirect = commandLine.value(2);
    }
    // kavlo2Outer lives for a few milliseconds: on a loaded machine it can end before the recorder looks. The
    // host's command line, which only it makes from the redirect URL, then stands for it.
    if (redirect.isEmpty()) {
        qWarning("kavlo2Outer ended before the recorder saw it; its host's command line stands for it");
        QVERIFY2(host.value(2).endsWith(QLatin1String(".unix")), qPrintable(host.join(QLatin1Char(' '))));
    } else {
        QCOMPARE(QUrl(redirect).toString(QUrl::RemoveFragment), QStringLiteral("orvena-kavlo2:sk.orvena.velto2.nm"));
        QCOMPARE(QUrlQuery(QUrl(redirect).fragment()).allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded),
                host.mid(1));
    }
    QList<QStringList> launchers = chain.commandLines(QStringLiteral("kavlo2"));
    launchers.removeIf([](const QStringList &commandLine) { return commandLine.value(1) == u"--register"; });
    QVERIFY2(launchers.size() == 1, qPrintable(commandLinesText(launchers)));
    QCOMPARE(launchers.first().mid(1, 4),
            (QStringList{ QStringLiteral("--quiet"), m_productUrl.toString(), QStringLiteral("--"),
                    QStringLiteral("--velto2-token") }));
    const QString token = launchers.first().value(5);
    QCOMPARE(token.size(), 36);
    const QList<QStringList> applications = chain.commandLines(QStringLiteral("app"));
    QVERIFY2(applications.size() == 1, qPrintable(commandLinesText(applications)));
    QCOMPARE(QFileInfo(applications.first().first()).canonicalFilePath(), QFileInfo(installed).canonicalFilePath());
    QCOMPARE(applications.first().mid(1),
            (QStringList{ QStringLiteral("hangup"), QStringLiteral("--velto2-token"), token }));

    // Values of every kind, each echoed by the application. A string and a byte array both open and close in
    // one message; the origin comes back as the marker followed by its text.
    const QString text = QStringLiteral("Dobr\u00fd de\u0148 \u2713");
    const QString bytes = QString::fromLatin1(QByteArray("\x00\xff\x10"
                                                         "abc",
            6)
                                                      .toBase64());
    const QString origin = QStringLiteral("https://portal.orvena.sk");
    const auto value = [](int op, const QJsonValue &v = QJsonValue::Undefined, int length = -1) {
        QJsonObject message{ { QStringLiteral("op"), op } };
        if (!v.isUndefined())
            message.insert(QStringLiteral("value"), v);
        if (length >= 0)
            message.insert(QStringLiteral("length"), length);
        return message;
    };
    const auto last = [](int op, const QString &v) {
        return QJsonObject{ { QStringLiteral("op"), op }, { QStringLiteral("value"), v },
            { QStringLiteral("end"), true } };
    };
    const QList<QPair<QJsonObject, QList<QJsonObject>>> values{
        { value(0), { value(0) } },
        { value(1, true), { value(1, true) } },
        { value(1, false), { value(1, false) } },
        { value(2, -123456), { value(2, -123456) } },
        { value(2, 2147483647), { value(2, 2147483647) } },
        { value(3, QStringLiteral("9223372036854775807")), { value(3, QStringLiteral("9223372036854775807")) } },
        { value(3, QStringLiteral("-9007199254740993")), { value(3, QStringLiteral("-9007199254740993")) } },
        { value(5, -2.5), { value(5, -2.5) } },
        { value(5, 0.1), { value(5, 0.1) } },
        { value(7, QStringLiteral("\u017e")), { value(7, QStringLiteral("\u017e")) } },
        { value(9, text, int(text.size())), { last(9, text) } },
        { value(9, QString(), 0), { last(9, QString()) } },
        { value(10, bytes, 6), { last(10, bytes) } },
        { value(10, QString(), 0), { last(10, QString()) } },
        { value(-6, origin), { value(-6), last(9, origin) } },
        { value(-3), { value(-3) } },
    };
    QList<QJsonObject> sent;
    QList<QJsonObject> wanted;
    for (const auto &[message, echoed] : values) {
        sent.append(message);
        wanted.append(echoed);
    }
    QVERIFY(send(sent));
    const QJsonArray echoed = expectValues(int(wanted.size()));
    QCOMPARE(echoed.size(), wanted.size());
    qint64 previousSeq = reply.first().toObject().value(QStringLiteral("jSeq")).toInteger();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const QJsonObject got = echoed.at(i).toObject();
        QVERIFY2(unnumbered(got) == wanted.at(i),
                qPrintable(compact(got) + QStringLiteral(" for ") + compact(wanted.at(i))));
        QVERIFY(got.value(QStringLiteral("jSeq")).toInteger() > previousSeq);
        previousSeq = got.value(QStringLiteral("jSeq")).toInteger();
    }

    // A long string goes in chunks of the page's choosing and comes back in the host's: 450000 units each,
    // one more where a chunk would end inside a surrogate pair.
    const qsizetype units = 1000003;
    const QString longString = longText(units, { 449999, 700000 });
    QList<QJsonObject> chunks;
    for (qsizetype at = 0; at < units; at += 300000) {
        QJsonObject chunk = value(9, longString.mid(at, 300000));
        if (at == 0)
            chunk.insert(QStringLiteral("length"), int(units));
        chunks.append(chunk);
    }
    QVERIFY(send(chunks));
    const QJsonArray stringBack = expectValues(3, 30000);
    QCOMPARE(stringBack.size(), 3);
    const QList<qsizetype> stringCuts{ 0, 450001, 900001, units };
    for (qsizetype i = 0; i < 3; ++i) {
        const QJsonObject got = stringBack.at(i).toObject();
        QCOMPARE(got.value(QStringLiteral("op")).toInt(), 9);
        QCOMPARE(got.value(QStringLiteral("end")).toBool(), i == 2);
        const QString part = got.value(QStringLiteral("value")).toString();
        QCOMPARE(part.size(), stringCuts.at(i + 1) - stringCuts.at(i));
        QVERIFY(part == longString.mid(stringCuts.at(i), part.size()));
    }

    // A long byte array likewise, in Base64 chunks: 399999 bytes each on the way back.
    const qsizetype size = 1000000;
    const QByteArray longArray = longBytes(size);
    chunks.clear();
    for (qsizetype at = 0; at < size; at += 300000) {
        QJsonObject chunk = value(10, QString::fromLatin1(longArray.mid(at, 300000).toBase64()));
        if (at == 0)
            chunk.insert(QStringLiteral("length"), int(size));
        chunks.append(chunk);
    }
    QVERIFY(send(chunks));
    const QJsonArray arrayBack = expectValues(3, 30000);
    QCOMPARE(arrayBack.size(), 3);
    const QList<qsizetype> arrayCuts{ 0, 399999, 799998, size };
    for (qsizetype i = 0; i < 3; ++i) {
        const QJsonObject got = arrayBack.at(i).toObject();
        QCOMPARE(got.value(QStringLiteral("op")).toInt(), 10);
        QCOMPARE(got.value(QStringLiteral("end")).toBool(), i == 2);
        const QByteArray part = QByteArray::fromBase64(got.value(QStringLiteral("value")).toString().toLatin1());
        QCOMPARE(part.size(), arrayCuts.at(i + 1) - arrayCuts.at(i));
        QVERIFY(part == longArray.mid(arrayCuts.at(i), part.size()));
    }

    // The application is done and closes its connection: the host ends, and with it the page's port.
    QVERIFY(send({ value(-128) }));
    const QJsonObject end = m_session->run(QStringLiteral("awaitDisconnect"), {}, 20000);
    QVERIFY2(end.value(QStringLiteral("disconnected")).isObject(), qPrintable(compact(end) + logs()));
    QCOMPARE(end.value(QStringLiteral("received")).toArray(), QJsonArray());
    // Nothing is left behind: the application, kavlo2 (ended with the application's code), both velto2Nm and
    // kavlo2Outer have all gone by themselves.
    QTRY_VERIFY2_WITH_TIMEOUT(roadAlive().isEmpty(), qPrintable(roadAlive().join(QStringLiteral(", "))), 20000);
}

// A product link opened as a desktop opens it: gio finds kavlo2Outer through the registered desktop entry,
// which hands the link to kavlo2; the product, installed by the launch road, runs with the choice remembered.
// The link's "arg" items carry the token, so the test meets the application in the host's place.
void TestBrowserRoad::productLinkThroughTheOpener()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    QUrl link = productUrl({ QStringLiteral("--velto2-token"), QStringLiteral("road-link") });
    link.setScheme(QStringLiteral("orvena-kavlo2s"));
    QProcess gio;
    gio.setProcessEnvironment(m_session->environment());
    // As on a desktop, where what gio starts writes to the session's log: the application's ready byte goes
    // to kavlo2's standard output, which must not be a pipe that closes when gio has ended.
    gio.setStandardInputFile(QProcess::nullDevice());
    gio.setStandardOutputFile(QProcess::nullDevice());
    gio.setStandardErrorFile(m_session->home() + QStringLiteral("/opener.log"));
    gio.start(QStringLiteral("gio"), { QStringLiteral("open"), link.toString() });
    QVERIFY(gio.waitForFinished(20000));
    QCOMPARE(gio.exitCode(), 0);

    talkToApplication(QStringLiteral("road-link"));
    if (QTest::currentTestFailed())
        return;
    // kavlo2 can have the link only from kavlo2Outer, which may end before the recorder looks.
    if (m_session->chain().commandLines(QStringLiteral("kavlo2Outer")).isEmpty())
        qWarning("kavlo2Outer ended before the recorder saw it; kavlo2's command line stands for it");
    else
        QVERIFY2(ranWith(QStringLiteral("kavlo2Outer"), { QStringLiteral("--open-url"), link.toString() }),
                qPrintable(commandLinesText(m_session->chain().commandLines(QStringLiteral("kavlo2Outer")))));
    QVERIFY(ranWith(QStringLiteral("kavlo2"), { link.toString() }));
    QTRY_VERIFY2_WITH_TIMEOUT(roadAlive().isEmpty(), qPrintable(roadAlive().join(QStringLiteral(", "))), 20000);
}

// "launchDetached" through the whole relay: the host runs kavlo2 to its end without a connection of its own to
// the application (the test meets it there), and the page gets kavlo2's exit code.
void TestBrowserRoad::launchDetachedRoad()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    QVERIFY(m_session->run(QStringLiteral("connect"), connectStep()).value(QStringLiteral("connected")).toBool());
    m_nextSeq = 0;
    const QUrl url = productUrl({ QStringLiteral("--velto2-token"), QStringLiteral("road-detached") });
    QVERIFY(send({ QJsonObject{ { QStringLiteral("op"), QStringLiteral("launchDetached") },
            { QStringLiteral("args"), QJsonObject{ { QStringLiteral("uriList"), QJsonArray{ url.toString() } } } },
            { QStringLiteral("quiet"), true } } }));

    talkToApplication(QStringLiteral("road-detached"));
    if (QTest::currentTestFailed())
        return;
    const QJsonArray reply = expectValues(1, launchTimeoutMs);
    QCOMPARE(reply.size(), 1);
    QCOMPARE(unnumbered(reply.first().toObject()),
            (QJsonObject{ { QStringLiteral("op"), QStringLiteral("launchDetached") },
                    { QStringLiteral("code"), QStringLiteral("KV0") },
                    { QStringLiteral("msg"), QStringLiteral("Success") } }));
    QVERIFY(ranWith(QStringLiteral("kavlo2"), { QStringLiteral("--quiet"), url.toString(), QStringLiteral("--") }));

    // The page lets go: the host's input ends, the redirector's too.
    QVERIFY(m_session->run(QStringLiteral("disconnect")).value(QStringLiteral("closed")).toBool());
    QTRY_VERIFY2_WITH_TIMEOUT(roadAlive().isEmpty(), qPrintable(roadAlive().join(QStringLiteral(", "))), 20000);
}

QTEST_GUILESS_MAIN(TestBrowserRoad)
#include "tst_browserroad.moc"
