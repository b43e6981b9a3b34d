#include "testhttpserver.h"
#include "testsupport.h"
#include "tlstrust.h"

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

    // Nothing trusts the loopback server until apply() adds the compiled-in roots, and the system's
    // authorities stay trusted beside them.
    void applyTrustsTheLoopbackServer()
    {
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY(server.isListening());
        QVERIFY(!handshakeSucceeds(server));
        TlsTrust::apply();
#ifdef KAVLO_TEST_TLS_ROOT_BUILT_IN
        // Listing authorities stops Qt from loading the system's on demand: they must be listed too.
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        QVERIFY2(!system.isEmpty(), "the system lists no certificate authorities (ca-certificates)");
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(),
                system + QList<QSslCertificate>{ TestHttpServer::testRootCertificate() });
#endif
#ifdef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QVERIFY(handshakeSucceeds(server));
#else
        QVERIFY(!handshakeSucceeds(server));
#endif
    }
};

KAVLO_TEST_MAIN(TestTlsTrust)
#include "tst_tlstrust.moc"
