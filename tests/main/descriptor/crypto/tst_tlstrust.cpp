#include "descriptor/crypto/tlstrust.h"
#include "network/downloadmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QBuffer>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

using namespace kavlo::test;

namespace {
// Whether a TLS handshake with the server succeeds under the process's default configuration.
bool handshakeSucceeds(const TestHttpServer &server)
{
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    const bool encrypted = socket.waitForEncrypted(10000);
    socket.abort();
    return encrypted;
}

// Whether the download service fetches the URL, which takes the launcher's own road for every request.
bool downloads(const QUrl &url)
{
    bool done = false;
    runOnWorkerThread([&] {
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        done = DownloadManager::instance()->get(url, &buffer).isSuccess() && body == "ok";
    });
    return done;
}
} // namespace

class TestTlsTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A test build compiles in exactly the test root; any other build nothing.
    void builtInRoots()
    {
#ifdef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QCOMPARE(TlsTrust::builtInRoots(), QList<QSslCertificate>{ TestHttpServer::testRootCertificate() });
#else
        QVERIFY(TlsTrust::builtInRoots().isEmpty());
#endif
    }

    void isLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "https://127.0.0.1:8443/a.xml" << true;
        QTest::newRow("elsewhere in 127/8") << "https://127.45.6.7/" << true;
        QTest::newRow("::1") << "https://[::1]:443/" << true;
        QTest::newRow("mapped 127.0.0.1") << "https://[::ffff:127.0.0.1]/" << true;
        QTest::newRow("a name is not resolved") << "https://localhost/" << false;
        QTest::newRow("name that starts like loopback") << "https://127.0.0.1.example.org/" << false;
        QTest::newRow("public name") << "https://orvena.sk/" << false;
        QTest::newRow("private address") << "https://10.0.0.1/" << false;
        QTest::newRow("next to 127/8") << "https://128.0.0.1/" << false;
        QTest::newRow("::2") << "https://[::2]/" << false;
        QTest::newRow("no host") << "file:///tmp/a.xml" << false;
    }

    void isLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, loopback);
        QCOMPARE(TlsTrust::isLoopback(QUrl(url)), loopback);
    }

    // Before apply() nothing trusts the loopback server. After it, a test build's downloads from loopback
    // addresses do; the process's default configuration stays Qt's own, so other hosts still get the
    // system's authorities loaded on demand and never the test root.
    void applyTrustsLoopbackRequestsOnly()
    {
        // Qt keeps a connection per host and port with the TLS configuration it was opened with: the refused
        // download goes to a server of its own.
        TestHttpServer refusing(TestHttpServer::Scheme::Https);
        QVERIFY(refusing.isListening());
        refusing.setBody(QStringLiteral("/a"), "ok");
        QVERIFY(!downloads(refusing.url(QStringLiteral("/a"))));
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY(server.isListening());
        server.setBody(QStringLiteral("/a"), "ok");
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();

        TlsTrust::apply();
        QVERIFY(QSslConfiguration::defaultConfiguration() == before);
        QVERIFY(!handshakeSucceeds(server));
#ifdef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QVERIFY(downloads(server.url(QStringLiteral("/a"))));
#else
        QVERIFY(!downloads(server.url(QStringLiteral("/a"))));
#endif

        const QSslCertificate testRoot = TestHttpServer::testRootCertificate();
        QNetworkRequest loopback(server.url(QStringLiteral("/a")));
        TlsTrust::prepare(loopback);
        QNetworkRequest elsewhere(QUrl(QStringLiteral("https://orvena.sk/a.xml")));
        TlsTrust::prepare(elsewhere);
        QVERIFY(elsewhere.sslConfiguration() == before);
        QVERIFY(!elsewhere.sslConfiguration().caCertificates().contains(testRoot));
#ifdef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QCOMPARE(loopback.sslConfiguration().caCertificates(), QList<QSslCertificate>{ testRoot });
        // A redirect copies the request: on another host the default comes back.
        loopback.setUrl(QUrl(QStringLiteral("https://orvena.sk/b.xml")));
        TlsTrust::prepare(loopback);
        QVERIFY(loopback.sslConfiguration() == before);
#else
        QVERIFY(loopback.sslConfiguration() == before);
#endif
    }
};

KAVLO_TEST_MAIN(TestTlsTrust)
#include "tst_tlstrust.moc"
