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
        const qsizetype systemRoots = QSslConfiguration::defaultConfiguration().caCertificates().size();
        QVERIFY(!handshakeSucceeds(server));
        TlsTrust::apply();
        const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        QCOMPARE(trusted.size(), systemRoots + TlsTrust::builtInRoots().size());
#ifdef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QVERIFY(handshakeSucceeds(server));
#else
        QVERIFY(!handshakeSucceeds(server));
#endif
    }
};

KAVLO_TEST_MAIN(TestTlsTrust)
#include "tst_tlstrust.moc"
