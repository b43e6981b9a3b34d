// The system's road in a real browser: headless Chromium loads the test extension (tests/browser/extension,
// fixed key, so the fixed id that a test build registers) and the extension's service worker runs the
// steps this test hands it over loopback, on a native-messaging port to "sk.orvena.velto2.nm". Everything
// runs under a temporary HOME; every process of the chain is ended by its recorded pid afterwards, and the
// test fails if any of them survives that.
#include "browsersession.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>
#include <memory>

namespace {

const QString kavlo2 = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
const QString echoHost = QStringLiteral(KAVLO_TEST_HELPERS_DIR "/helper_echohost");
constexpr int stepTimeoutMs = 20000;

QJsonObject connectStep()
{
    return { { QStringLiteral("host"), BrowserSession::hostName() } };
}

} // namespace

class TestBrowserRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void extensionKeyGivesRegisteredId();
    void echoHostRoundTrips();
    void registeredHostIsStarted();

private:
    QString m_chromium;
    std::unique_ptr<BrowserSession> m_session;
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
    QVERIFY2(m_session->start(m_chromium, 60000), qPrintable(m_session->errorString()));
}

void TestBrowserRoad::cleanupTestCase()
{
    if (!m_session)
        return;
    const QStringList survivors = m_session->finish();
    m_session.reset();
    QVERIFY2(survivors.isEmpty(), qPrintable(QStringLiteral("Still running: ") + survivors.join(QStringLiteral(", "))));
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

void TestBrowserRoad::registeredHostIsStarted()
{
    // The launcher registers the host as it does for a user; Chromium finds it through that link.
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

    QVERIFY(m_session->run(QStringLiteral("connect"), connectStep()).value(QStringLiteral("connected")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(m_session->chain().seenPrograms().contains(QStringLiteral("velto2Nm")), 10000);
}

QTEST_GUILESS_MAIN(TestBrowserRoad)
#include "tst_browserroad.moc"
