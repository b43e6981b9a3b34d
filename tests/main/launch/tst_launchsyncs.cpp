// The real kavlo2, traced by strace, on a warm launch: the product installed and its choice remembered, the
// descriptor answered 304 by the HTTPS test server, the offscreen platform. Nothing on the way to the
// application's start waits for the disk.
#include "descriptor/xml/xmldocument.h"
#include "foundation/locations.h"
#include "launcherrun.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kavlo::test;

namespace {
const QString ProductId = QStringLiteral("sk.orvena.synced");
} // namespace

class TestLaunchSyncs : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    QTemporaryDir m_work;
    QUrl m_url;

private Q_SLOTS:
    void initTestCase()
    {
#ifndef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QSKIP("this build of kavlo2 does not trust the test root for HTTPS (configure with "
              "-DKAVLO_USE_TEST_TLS_ROOT=ON)");
#endif
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            QSKIP("strace is not installed (scripts/setup.sh installs it)");
        XmlDocument::init();
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        ProductFixture fixture(m_server.get(), m_work.path());
        ProductFixture::Product product;
        product.id = ProductId;
        product.version = QStringLiteral("1.0");
        product.actions = ProductFixture::action(QStringLiteral("run"), ProductId);
        m_url = fixture.serve(QStringLiteral("synced.xml"), product);

        // Installed, and "run" remembered, by a process of its own in this process's HOME, which kavlo2 inherits.
        // This process never opens lock.sqlite: each traced run is its only user, as a launch usually is, and
        // finds no lock.sqlite-wal, which its first commit then creates.
        QProcess installer;
        installer.start(helperPath(QStringLiteral("helper_rememberedinstall")), { m_url.toString() });
        QVERIFY(installer.waitForFinished(120000));
        QVERIFY2(installer.exitStatus() == QProcess::NormalExit && installer.exitCode() == 0,
                installer.readAllStandardError().right(3000).constData());
        QVERIFY(QFile::exists(Locations::dirConfig() + QStringLiteral("/lock.sqlite")));
        QVERIFY(!QFile::exists(Locations::dirConfig() + QStringLiteral("/lock.sqlite-wal")));
    }

    void cleanupTestCase()
    {
        m_server.reset();
    }

    // Twice: the first run after the installation, and a run after another kavlo2 left the databases as a
    // launch leaves them.
    void noSyncBeforeTheApplication()
    {
        QTemporaryDir traces;
        QVERIFY(traces.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KAVLO_TESTAPP_EXIT"), QStringLiteral("9"));
        // The leak checker cannot run under a tracer.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                env.value(QStringLiteral("ASAN_OPTIONS")) + QLatin1String(":detect_leaks=0"));
        for (int run = 1; run <= 2; ++run) {
            m_server->clearRequests();
            const QString trace = traces.filePath(QStringLiteral("run%1.txt").arg(run));
            QProcess kavlo2;
            kavlo2.setProcessEnvironment(env);
            kavlo2.start(QStandardPaths::findExecutable(QStringLiteral("strace")),
                    { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
                            QStringLiteral("trace=fsync,fdatasync,sync_file_range,syncfs,sync,execve"), kavlo2Program(),
                            m_url.toString() });
            QVERIFY(kavlo2.waitForStarted(60000));
            QVERIFY(kavlo2.waitForFinished(120000));
            const QString shown = QString::fromUtf8(kavlo2.readAllStandardError());
            QVERIFY2(kavlo2.exitStatus() == QProcess::NormalExit && kavlo2.exitCode() == 9, qPrintable(shown));
            // The descriptor was asked for and answered from the cache: a warm launch.
            QVERIFY(!m_server->requests(QStringLiteral("/synced.xml")).isEmpty());

            const QList<QByteArray> calls = readFile(trace).split('\n');
            qsizetype start = -1;
            for (qsizetype i = 0; i < calls.size() && start < 0; ++i) {
                if (calls.at(i).contains("execve(") && calls.at(i).contains("/products/" + ProductId.toUtf8()))
                    start = i;
            }
            QVERIFY2(start >= 0, readFile(trace).constData());
            QByteArrayList syncs;
            for (qsizetype i = 0; i < start; ++i) {
                if (!calls.at(i).contains("execve("))
                    syncs.append(calls.at(i));
            }
            QVERIFY2(syncs.isEmpty(), syncs.join('\n').constData());
        }
    }
};

KAVLO_TEST_MAIN(TestLaunchSyncs)
#include "tst_launchsyncs.moc"
