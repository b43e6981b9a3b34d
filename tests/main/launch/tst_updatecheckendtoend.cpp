// Runs the real kavlo2 --check-updates from the staged bundle against an update repository on the test server:
// on the offscreen platform where nothing is shown, under Xvfb where a window has to be answered (key presses
// through xdotool). Each HOME is a fresh temporary folder with a log folder.
#include "descriptor/xml/xmldocument.h"
#include "launcherrun.h"
#include "launcherupdate.h"
#include "network/networkmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "tinyproxy.h"
#include "xvfbdisplay.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kavlo::test;

namespace {
constexpr int RunTimeoutMs = 180000;

// The xdotool key names that type `text` (lower-case letters and digits).
QStringList keys(const QString &text)
{
    QStringList names;
    for (const QChar c : text)
        names.append(QString(c));
    return names;
}

} // namespace

class TestUpdateCheckEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<LauncherUpdate> m_update;
    QList<std::shared_ptr<QTemporaryDir>> m_homes;

    // A fresh HOME with a log folder, whose repository lists `urls`.
    QString newHome(const QList<QUrl> &urls)
    {
        m_homes.append(std::make_shared<QTemporaryDir>());
        const QString home = m_homes.last()->path();
        QDir().mkpath(kavlo2ConfigDir(home) + QStringLiteral("/log"));
        LauncherUpdate::writeUrlRepository(kavlo2ConfigDir(home), urls);
        return home;
    }

    static QProcessEnvironment environment(const QString &home)
    {
        QProcessEnvironment env = kavlo2Environment(home);
        for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY" })
            env.remove(QString::fromLatin1(name));
        // The installed copy's scheduler never reaches the user's own systemd.
        env.insert(QStringLiteral("KV2_UPDATER"), QStringLiteral("true"));
        return env;
    }

    // The language the launcher in `home` starts with.
    static QString startLanguage(const QString &home)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(home));
        helper.start(helperPath(QStringLiteral("helper_language")));
        helper.waitForFinished(60000);
        return QString::fromUtf8(helper.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifndef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QSKIP("this build of kavlo2 does not trust the test root for HTTPS (configure with "
              "-DKAVLO_USE_TEST_TLS_ROOT=ON)");
#endif
        QVERIFY(XmlDocument::init().isSuccess());
        for (const char *tool : { "Xvfb", "xdotool", "tinyproxy" })
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                    qPrintable(QStringLiteral("%1 is missing: run scripts/setup.sh").arg(QLatin1String(tool))));
        m_display = std::make_unique<XvfbDisplay>();
        QVERIFY(m_display->start());
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        m_update = std::make_unique<LauncherUpdate>(m_server.get());
        m_update->serveDescriptor(QStringLiteral("/latest.xml"), QStringLiteral(KAVLO_VERSION));
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_display.reset();
    }

    // The scheduled check: nothing newer, nothing shown, 60; the process ends through its exit hook.
    void quietWithoutNewerVersion()
    {
        const QString home = newHome({ m_server->url(QStringLiteral("/latest.xml")) });
        const XvfbRun run = runOffscreen(kavlo2Program(),
                { QStringLiteral("--check-updates"), QStringLiteral("--quiet") }, environment(home), RunTimeoutMs);
        QVERIFY2(run.exitCode == 60, qPrintable(run.shown()));
        QVERIFY2(!run.err.contains(QLatin1String("Not shown")), qPrintable(run.shown()));
        // The exit hook's line is the last one.
        QVERIFY2(run.err.trimmed().section(QLatin1Char('\n'), -1).contains(QLatin1String(" End (")),
                qPrintable(run.shown()));
        QCOMPARE(m_server->requests(QStringLiteral("/latest.xml")).size(), 1);
    }

    // The scheduled check on a session whose user manager knows no display (no DISPLAY, no WAYLAND_DISPLAY, no
    // platform chosen): it runs unattended, declines an offer and logs what it would have shown, and ends with
    // the check's own code.
    void quietWithoutAnyDisplay_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("logged");
        QTest::newRow("nothing newer") << "/latest.xml" << 60 << "Process finished 60";
        QTest::newRow("newer version declined") << "/newer.xml" << 63 << "The update offer needs a display: declined";
    }

    void quietWithoutAnyDisplay()
    {
        QFETCH(QString, descriptor);
        QFETCH(int, exitCode);
        QFETCH(QString, logged);
        m_update->serveDescriptor(QStringLiteral("/newer.xml"), QStringLiteral("2.0.1"));
        m_server->clearRequests();
        const QString home = newHome({ m_server->url(descriptor) });
        QProcess process;
        process.setProcessEnvironment(environment(home));
        process.start(kavlo2Program(), { QStringLiteral("--check-updates"), QStringLiteral("--quiet") });
        QVERIFY(process.waitForFinished(RunTimeoutMs));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == exitCode,
                qPrintable(QStringLiteral("exit %1 (%2)\n").arg(process.exitCode()).arg(process.exitStatus())
                        + err.right(3000)));
        QVERIFY2(!err.contains(QLatin1String("no display")), qPrintable(err));
        QVERIFY2(kavlo2Logs(home).contains(logged), qPrintable(kavlo2Logs(home)));
        QCOMPARE(m_server->requests(descriptor).size(), 1);
        QVERIFY(m_server->requests(QStringLiteral("/kavlo2.zip")).isEmpty());
    }

    // The check the settings page starts: the waiting dialog, then the box telling that this is the latest
    // version, closed with Return; 60.
    void shownWithoutNewerVersion()
    {
        const QString home = newHome({ m_server->url(QStringLiteral("/latest.xml")) });
        const XvfbRun run = m_display->run(kavlo2Program(), { QStringLiteral("--check-updates") }, environment(home),
                { { QStringLiteral("^Kontrola aktualiz"), 0, { QStringLiteral("Return") } } }, RunTimeoutMs);
        QVERIFY2(run.exitCode == 60, qPrintable(run.shown()));
        QCOMPARE(run.answered.size(), 1);
    }

    // A newer version whose archive carries this build's launcher: the offer (shown also in a quiet check) is
    // accepted with Return, the new bundle's own kavlo2 installs it headless, the box of success is closed; 0.
    // The stored interface language (German here) survives the installation.
    void installsNewerBundle()
    {
        const QByteArray launcher = readFile(kavlo2Program());
        QVERIFY(!launcher.isEmpty());
        m_update->serveArchive({ { LauncherUpdate::NestedLauncher, launcher, 0100755 },
                { QStringLiteral("Contents/Applications/Kavlo 2.app/Contents/MacOS/kavlo2Outer"), "outer", 0100755 },
                { QStringLiteral("Contents/Applications/Kavlo 2.app/Contents/Applications/velto2Nm.app/Contents/MacOS/"
                                 "velto2Nm"),
                        "host", 0100755 } });
        m_update->serveDescriptor(QStringLiteral("/newer.xml"), QStringLiteral("2.0.1"));
        const QString home = newHome({ m_server->url(QStringLiteral("/newer.xml")) });

        const XvfbRun run = m_display->run(kavlo2Program(),
                { QStringLiteral("--language"), QStringLiteral("de_DE"), QStringLiteral("--check-updates"),
                        QStringLiteral("--quiet") },
                environment(home),
                { { QStringLiteral("^Kavlo 2$"), 500, { QStringLiteral("Return") } },
                        { QStringLiteral("aktualiz"), 0, { QStringLiteral("Return") } } },
                RunTimeoutMs);
        QVERIFY2(run.exitCode == 0, qPrintable(run.shown()));
        QCOMPARE(run.answered.size(), 2);
        QCOMPARE(m_server->requests(QStringLiteral("/kavlo2.zip")).size(), 1);
        const QString installed = home
                + QStringLiteral("/Applications/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
        QVERIFY2(QFileInfo(installed).isExecutable(), qPrintable(installed));
        QCOMPARE(readFile(installed).size(), launcher.size());
        QVERIFY(readFile(kavlo2ConfigDir(home) + QStringLiteral("/installation.xml"))
                        .contains(QFile::encodeName(installed)));
        QCOMPARE(startLanguage(home), QStringLiteral("de_DE"));
    }

    // A proxy that asks for credentials: the prompt comes up, the typed user name and password let the check
    // through and are saved, the password enciphered; it appears in no log line, on neither output channel.
    void proxyPasswordNeverLogged()
    {
        // Typed key by key: letters and digits only.
        const QString password = QStringLiteral("proxy42typed");
        TinyProxy proxy;
        QVERIFY(proxy.start(QStringLiteral("alice"), password));
        TestHttpServer origin(TestHttpServer::Scheme::Http);
        QVERIFY(origin.isListening());
        LauncherUpdate plain(&origin);
        // Qt goes to loopback addresses without a proxy; 0.0.0.0 reaches the same server through it. The signer
        // may sign only for 127.0.0.1, which the descriptor names as its location.
        QUrl url = origin.url(QStringLiteral("/latest.xml"));
        plain.serveDescriptor(QStringLiteral("/latest.xml"), QStringLiteral(KAVLO_VERSION), QStringLiteral("signer"),
                LauncherUpdate::LauncherId, true, QStringLiteral("href=\"%1\"").arg(url.toString()));
        url.setHost(QStringLiteral("0.0.0.0"));
        const QString home = newHome({ url });
        {
            // network.xml is written as the settings page writes it, into that HOME.
            const QByteArray ownHome = qgetenv("HOME");
            qputenv("HOME", QFile::encodeName(home));
            NetworkManager::NetworkSettings settings;
            settings.type = NetworkManager::MANUAL;
            settings.server = QStringLiteral("127.0.0.1");
            settings.port = proxy.port();
            NetworkManager::instance()->saveSettings(settings);
            qputenv("HOME", ownHome);
        }

        const XvfbRun run = m_display->run(kavlo2Program(),
                { QStringLiteral("--check-updates"), QStringLiteral("--quiet") }, environment(home),
                // Typing at once lands in the user-name field.
                { { QStringLiteral("overenie$"), 0,
                        keys(QStringLiteral("alice")) + QStringList{ QStringLiteral("Tab") } + keys(password)
                                + QStringList{ QStringLiteral("Return") } } },
                RunTimeoutMs);
        QVERIFY2(run.exitCode == 60, qPrintable(run.shown()));
        QCOMPARE(run.answered.size(), 1);
        QVERIFY2(proxy.log().contains(QLatin1String("GET http://0.0.0.0")), qPrintable(proxy.log()));
        const QByteArray stored = readFile(home + QStringLiteral("/.orvena/network.xml"));
        QVERIFY(stored.contains("alice"));
        QVERIFY(!stored.contains(password.toUtf8()));
        QVERIFY(!run.out.contains(password));
        QVERIFY(!run.err.contains(password));
        const QString logged = kavlo2Logs(home);
        QVERIFY(logged.contains(QLatin1String("Process finished")));
        QVERIFY(!logged.contains(password));
    }
};

KAVLO_TEST_MAIN(TestUpdateCheckEndToEnd)
#include "tst_updatecheckendtoend.moc"
