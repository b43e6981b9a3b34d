// The real kavlo2, traced by strace, on a warm launch: the product installed and its choice remembered, the
// descriptor answered 304 by the HTTPS test server, the offscreen platform. Nothing on the way to the
// application's start waits for the disk, and a run that shows nothing never reads the font configuration.
#include "descriptor/xml/xmldocument.h"
#include "foundation/locations.h"
#include "launcherrun.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QDebug>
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

    // kavlo2 on the warm launch under strace, tracing the given calls into the file; false with a message when
    // the run failed.
    bool tracedLaunch(const QString &calls, const QString &trace)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KAVLO_TESTAPP_EXIT"), QStringLiteral("9"));
        // The leak checker cannot run under a tracer.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                env.value(QStringLiteral("ASAN_OPTIONS")) + QLatin1String(":detect_leaks=0"));
        m_server->clearRequests();
        QProcess kavlo2;
        kavlo2.setProcessEnvironment(env);
        kavlo2.start(QStandardPaths::findExecutable(QStringLiteral("strace")),
                { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
                        QStringLiteral("trace=") + calls, kavlo2Program(), m_url.toString() });
        if (!kavlo2.waitForStarted(60000) || !kavlo2.waitForFinished(120000)) {
            qWarning() << "kavlo2 under strace did not run to its end";
            return false;
        }
        if (kavlo2.exitStatus() != QProcess::NormalExit || kavlo2.exitCode() != 9) {
            qWarning().noquote() << "kavlo2 ended with" << kavlo2.exitCode() << kavlo2.readAllStandardError();
            return false;
        }
        // The descriptor was asked for and answered from the cache: a warm launch.
        if (m_server->requests(QStringLiteral("/synced.xml")).isEmpty()) {
            qWarning() << "the descriptor was never asked for";
            return false;
        }
        return true;
    }

    // Twice: the first run after the installation, and a run after another kavlo2 left the databases as a
    // launch leaves them.
    void noSyncBeforeTheApplication()
    {
        QTemporaryDir traces;
        QVERIFY(traces.isValid());
        for (int run = 1; run <= 2; ++run) {
            const QString trace = traces.filePath(QStringLiteral("run%1.txt").arg(run));
            QVERIFY(tracedLaunch(QStringLiteral("fsync,fdatasync,sync_file_range,syncfs,sync,execve"), trace));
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

    // Qt frees the font configuration as the application ends; loading the system's just for that (every file
    // under /etc/fonts) cost a launch about a tenth of its time.
    void noFontConfigurationRead()
    {
        QTemporaryDir traces;
        QVERIFY(traces.isValid());
        const QString trace = traces.filePath(QStringLiteral("opens.txt"));
        QVERIFY(tracedLaunch(QStringLiteral("open,openat,openat2,execve"), trace));
        const QByteArray calls = readFile(trace);
        // The trace holds the run's own opens: the launch's files and its libraries.
        QVERIFY2(calls.contains("/products/" + ProductId.toUtf8()), calls.right(3000).constData());
        QByteArrayList fontFiles;
        for (const QByteArray &call : calls.split('\n')) {
            if (call.contains("/fonts/") || call.contains("fonts.conf") || call.contains("/fontconfig"))
                fontFiles.append(call);
        }
        QVERIFY2(fontFiles.isEmpty(), fontFiles.join('\n').constData());
    }
};

KAVLO_TEST_MAIN(TestLaunchSyncs)
#include "tst_launchsyncs.moc"
