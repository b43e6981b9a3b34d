/*
 * Tests which proxy, if any, downloads use under each network setting: manual with a bypass list,
 * direct, automatic from the system, and PAC scripts, plus proxy authentication. Each download
 * goes from a worker thread through DownloadManager to a local origin server. TinyProxy instances
 * stand in for the proxy, and the Via header of the last request seen by the origin shows whether
 * it came through one. The origin is addressed by a non-loopback host so Qt lets the proxy factory
 * decide. cleanup unsets the proxy environment variables, applies DIRECT, restores the idle
 * time-out and clears the credential answers after every test.
 */
#include "fakecredentialsprovider.h"
#include "network/downloadmanager.h"
#include "network/networkmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "tinyproxy.h"
#include "workerthread.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

using kavlo::test::FakeCredentialsProvider;
using kavlo::test::TestHttpServer;
using kavlo::test::TinyProxy;
using Settings = NetworkManager::NetworkSettings;

namespace {

// How one download went, as the origin server saw it.
struct Outcome
{
    bool ok = false;
    // Holds the download's trace only when it failed; empty on success.
    QString failure;
    QByteArray body;
    int requests = 0; // requests that reached the origin
    bool viaProxy = false; // the last of them came through tinyproxy
};

// Qt never sends requests for a loopback name or address through a proxy. 0.0.0.0 reaches the same
// local listener (a connection to it goes to this machine) but is no loopback address to Qt, so the
// factory decides for it.
const QString ORIGIN_HOST = QStringLiteral("0.0.0.0");

Settings manual(quint16 port, const QString &bypass = QString())
{
    Settings s;
    s.type = NetworkManager::MANUAL;
    s.server = QStringLiteral("127.0.0.1");
    s.port = port;
    s.bypass = bypass;
    return s;
}

} // namespace

class TestProxySelection : public QObject
{
    Q_OBJECT

    FakeCredentialsProvider *m_credentials = nullptr;
    // Created in initTestCase, after the credential provider and the download service.
    std::unique_ptr<TestHttpServer> m_origin;

    QUrl originUrl(const QString &path) const
    {
        // Keeps the server's port and path and swaps only the host.
        QUrl url = m_origin->url(path);
        url.setHost(ORIGIN_HOST);
        return url;
    }

    // Downloads from a worker thread, as the launcher does, while this thread answers credential requests.
    Outcome fetch(const QUrl &url)
    {
        // Clearing first makes requests and viaProxy describe only this download.
        m_origin->clearRequests();
        Outcome outcome;
        kavlo::test::runOnWorkerThread([&] {
            // The buffer writes straight into outcome.body and lives only as long as the lambda.
            QBuffer buffer(&outcome.body);
            buffer.open(QIODevice::WriteOnly);
            const auto result = DownloadManager::instance()->get(url, &buffer);
            outcome.ok = result.isSuccess();
            outcome.failure = result.isError() ? result.trace() : QString();
        });
        const QList<TestHttpServer::Request> requests = m_origin->requests();
        outcome.requests = int(requests.size());
        if (!requests.isEmpty())
            outcome.viaProxy = requests.last().header("Via").contains("tinyproxy");
        return outcome;
    }

    // Returns the script's URL through the non-loopback host, as the settings must name it.
    QUrl servePac(const QString &path, const QByteArray &script)
    {
        TestHttpServer::Resource pac;
        pac.body = script;
        pac.contentType = "application/x-ns-proxy-autoconfig";
        m_origin->setResource(path, pac);
        return originUrl(path);
    }

    // PAC settings whose script's server takes the request and never answers.
    Settings silentPac(const QString &path)
    {
        // The origin accepts the request and never answers it.
        TestHttpServer::Resource silent;
        silent.stallBeforeResponse = true;
        m_origin->setResource(path, silent);
        Settings pac;
        pac.type = NetworkManager::PAC;
        pac.pacUrl = originUrl(path).toString();
        return pac;
    }

    static void apply(const Settings &settings) { NetworkManager::instance()->applySettings(settings); }

private slots:
    void initTestCase()
    {
        // The download service binds to the credential provider that exists when it is created.
        m_credentials = new FakeCredentialsProvider(this);
        DownloadManager::instance();
        m_origin = std::make_unique<TestHttpServer>();
        QVERIFY(m_origin->isListening());
        // Every test that does not serve its own body downloads this one.
        m_origin->setBody(QStringLiteral("/file"), "payload");
    }

    void cleanup()
    {
        // Both spellings are unset so no test leaks a system proxy into the next.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        Settings direct;
        direct.type = NetworkManager::DIRECT;
        apply(direct);
        // Restores the default after the tests that shorten it to 1500 ms.
        DownloadManager::setIdleTimeout(30000);
        m_credentials->proxyAnswers.clear();
    }

    void manualUsesProxyExceptForBypassedHosts()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start());
        apply(manual(proxy.port(), QStringLiteral("other.example; 127.0.0.2")));
        const Outcome proxied = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(proxied.ok, qPrintable(proxied.failure));
        QCOMPARE(proxied.body, QByteArray("payload"));
        QVERIFY(proxied.viaProxy);
        // The proxy log holds the absolute-form request line, which carries the origin's port.
        QVERIFY(proxy.log().contains(QStringLiteral("GET http://0.0.0.0:%1/file").arg(m_origin->port())));

        // Now the origin host itself is bypassed, written without a space after ";".
        apply(manual(proxy.port(), QStringLiteral("other.example;0.0.0.0")));
        const Outcome bypassed = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(bypassed.ok, qPrintable(bypassed.failure));
        QCOMPARE(bypassed.requests, 1);
        QVERIFY(!bypassed.viaProxy);
    }

    void directNeverUsesProxy()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start());
        // Even a system proxy is ignored.
        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
        Settings direct;
        direct.type = NetworkManager::DIRECT;
        apply(direct);
        const Outcome outcome = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QCOMPARE(outcome.requests, 1);
        QVERIFY(!outcome.viaProxy);
        // The proxy must not have forwarded any request.
        QVERIFY(!proxy.log().contains(QStringLiteral("GET http://")));
    }

    void automaticFollowsTheSystemProxy()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start());
        // Default settings follow the system proxy, read at each download: the settings stay the
        // same between the two fetches and only the environment changes.
        apply(Settings());

        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
        const Outcome proxied = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(proxied.ok, qPrintable(proxied.failure));
        QVERIFY(proxied.viaProxy);

        qunsetenv("http_proxy");
        const Outcome direct = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(direct.ok, qPrintable(direct.failure));
        QCOMPARE(direct.requests, 1);
        QVERIFY(!direct.viaProxy);
    }

    void pacFollowsTheScript()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start());
        m_origin->setBody(QStringLiteral("/direct/file"), "near");
        // The script itself is fetched without any proxy, also when the system names one.
        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
        servePac(QStringLiteral("/proxy.pac"),
                "function FindProxyForURL(url, host) {\n"
                "  if (host == '0.0.0.0' && shExpMatch(url, '*/direct/*')) return 'DIRECT';\n"
                "  return 'PROXY 127.0.0.1:"
                        + QByteArray::number(proxy.port()) + "; DIRECT';\n}\n");
        Settings pac;
        pac.type = NetworkManager::PAC;
        pac.pacUrl = originUrl(QStringLiteral("/proxy.pac")).toString();
        // The script is fetched during apply, so its request is already counted right after apply
        // returns.
        m_origin->clearRequests();
        apply(pac);
        const QList<TestHttpServer::Request> pacRequests = m_origin->requests(QStringLiteral("/proxy.pac"));
        QCOMPARE(pacRequests.size(), 1);
        // No Via header means the script request did not pass through the proxy.
        QVERIFY(!pacRequests.first().hasHeader("Via"));

        const Outcome proxied = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(proxied.ok, qPrintable(proxied.failure));
        QVERIFY(proxied.viaProxy);

        const Outcome direct = fetch(originUrl(QStringLiteral("/direct/file")));
        QVERIFY2(direct.ok, qPrintable(direct.failure));
        QCOMPARE(direct.body, QByteArray("near"));
        QCOMPARE(direct.requests, 1);
        QVERIFY(!direct.viaProxy);
    }

    void pacWithoutUsableScriptGoesDirect_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("script");
        // An empty script means no resource is set, so the server answers 404.
        QTest::newRow("missing script (404)") << "/missing.pac" << QByteArray();
        QTest::newRow("script that does not parse")
                << "/broken.pac" << QByteArray("function FindProxyForURL(url, host) { return");
        QTest::newRow("script without the function") << "/nofunction.pac" << QByteArray("var proxy = 'PROXY x:1';");
    }
    void pacWithoutUsableScriptGoesDirect()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, script);
        TinyProxy proxy;
        QVERIFY(proxy.start());
        // A system proxy must not be taken instead.
        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.port()));
        Settings pac;
        pac.type = NetworkManager::PAC;
        if (!script.isEmpty())
            servePac(path, script);
        pac.pacUrl = originUrl(path).toString();
        // In every row the PAC settings must not fall back to the system proxy named in
        // http_proxy.
        apply(pac);
        const Outcome outcome = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QCOMPARE(outcome.requests, 1);
        QVERIFY(!outcome.viaProxy);
    }

    // The fetch ends with the download service's idle time-out, shortened here, and then goes direct.
    void pacUrlThatNeverAnswersDoesNotHang()
    {
        // Shortened to 1.5 s so the stalled script fetch ends quickly.
        DownloadManager::setIdleTimeout(1500);
        const Settings pac = silentPac(QStringLiteral("/silent.pac"));
        m_origin->clearRequests();
        QElapsedTimer clock;
        clock.start();
        apply(pac);
        // Bounded by the time-out, not by the server; the margin is for a busy machine.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_origin->requests(QStringLiteral("/silent.pac")).size(), 1);
        // The settings keep the PAC URL although no script arrived.
        QCOMPARE(NetworkManager::instance()->getSettings().pacUrl, pac.pacUrl);
        const Outcome outcome = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QVERIFY(!outcome.viaProxy);
    }

    // Settings applied while a PAC script is still arriving (the fetch runs the event loop) win over it.
    void settingsAppliedDuringPacFetchWin()
    {
        DownloadManager::setIdleTimeout(1500);
        const Settings pac = silentPac(QStringLiteral("/slow.pac"));
        const Settings newer = manual(3128);
        bool appliedDuringFetch = false;
        // A zero-delay timer fires only once an event loop runs, which here is the one run by the
        // PAC fetch inside apply(pac).
        QTimer::singleShot(0, this, [&] {
            appliedDuringFetch = true;
            apply(newer);
        });
        apply(pac);
        QVERIFY(appliedDuringFetch);
        // The manual settings applied during the fetch are still in force after it.
        QCOMPARE(NetworkManager::instance()->getSettings().type, int(NetworkManager::MANUAL));
        // Only the proxy choice is checked; port 3128 is never connected to.
        const QList<QNetworkProxy> proxies
                = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(originUrl("/file")));
        QCOMPARE(proxies.size(), 1);
        // Expects exactly one HTTP proxy, on port 3128.
        QCOMPARE(proxies.first().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxies.first().port(), quint16(3128));
    }

    void proxyCredentialsAreAskedAndAnswered()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start(QStringLiteral("alice"), QStringLiteral("s3cret")));
        // The provider's answers and recorded hosts are keyed by proxy host and port.
        const QString key = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        m_credentials->proxyAnswers.insert(key, { QStringLiteral("alice"), QStringLiteral("s3cret") });
        const int callsBefore = m_credentials->proxyCalls;
        apply(manual(proxy.port()));

        const Outcome outcome = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QCOMPARE(outcome.body, QByteArray("payload"));
        QVERIFY(outcome.viaProxy);
        // Exactly one prompt is expected for the download.
        QCOMPARE(m_credentials->proxyCalls, callsBefore + 1);
        QCOMPARE(m_credentials->hosts.last(), key);
    }

    void refusedProxyCredentialsFailTheDownload()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start(QStringLiteral("alice"), QStringLiteral("s3cret")));
        // cleanup cleared proxyAnswers, so the prompt gets no credentials.
        const int callsBefore = m_credentials->proxyCalls;
        apply(manual(proxy.port()));

        const Outcome outcome = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.failure.contains(QStringLiteral("ProxyAuthenticationRequiredError")),
                qPrintable(outcome.failure));
        // The proxy turns the request away, so nothing reaches the origin.
        QCOMPARE(outcome.requests, 0);
        QCOMPARE(m_credentials->proxyCalls, callsBefore + 1);
    }

    void storedCredentialsNeedNoPrompt_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("manual") << int(NetworkManager::MANUAL);
        QTest::newRow("pac") << int(NetworkManager::PAC);
    }
    // Runs with MANUAL and PAC settings. The PAC script names the same proxy that the manual
    // fields do, and the settings carry the username and password.
    void storedCredentialsNeedNoPrompt()
    {
        QFETCH(int, type);
        TinyProxy proxy;
        QVERIFY(proxy.start(QStringLiteral("alice"), QStringLiteral("s3cret")));
        const int callsBefore = m_credentials->proxyCalls;
        Settings settings = manual(proxy.port());
        settings.type = type;
        settings.username = QStringLiteral("alice");
        settings.password = QStringLiteral("s3cret");
        settings.pacUrl = servePac(QStringLiteral("/auth.pac"),
                "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:" + QByteArray::number(proxy.port()) + "'; }")
                                  .toString();
        apply(settings);

        const Outcome outcome = fetch(originUrl(QStringLiteral("/file")));
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QVERIFY(outcome.viaProxy);
        // The stored username and password are used without any prompt.
        QCOMPARE(m_credentials->proxyCalls, callsBefore);
    }
};

KAVLO_TEST_MAIN(TestProxySelection)
#include "tst_proxyselection.moc"
