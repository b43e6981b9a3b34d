// Runs the real kavlo2 from the staged bundle against a product served over HTTPS by the test server: under
// Xvfb where a window has to be answered (key presses through xdotool), on the offscreen platform where
// nothing is shown. Each HOME is a fresh temporary folder.
#include "descriptorsigner.h"
#include "launcherrun.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "xvfbdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace kavlo::test;
using Answer = XvfbAnswer;
using Run = XvfbRun;

namespace {
constexpr int RunTimeoutMs = 90000;
const QString ProductId = QStringLiteral("sk.orvena.app.test");

// Where ProductFixture serves a product's archive.
QString archivePath(const QString &id)
{
    return QStringLiteral("/%1-1.2.3.zip").arg(id);
}

} // namespace

class TestLaunchEndToEnd : public QObject
{
    Q_OBJECT

    QProcessEnvironment baseEnvironment(const QString &home) const
    {
        QProcessEnvironment env = kavlo2Environment(home);
        env.insert(QStringLiteral("KAVLO_TESTAPP_RECORD"), home + QStringLiteral("/record.json"));
        return env;
    }

    // Runs kavlo2 with `arguments` and `env` until it ends, giving the answers in order as their windows come
    // up. Without answers nothing is expected on screen; `screen` "xvfb" or "offscreen".
    Run runKavlo2(const QStringList &arguments, QProcessEnvironment env, const QString &screen,
            const QList<Answer> &answers = {})
    {
        if (screen != QLatin1String("xvfb"))
            return runOffscreen(kavlo2Program(), arguments, env, RunTimeoutMs);
        return m_display->run(kavlo2Program(), arguments, env, answers, RunTimeoutMs);
    }

    static QString shown(const Run &run) { return run.shown(); }

    static QJsonObject record(const QString &home)
    {
        return QJsonDocument::fromJson(readFile(home + QStringLiteral("/record.json"))).object();
    }

    static QStringList installedVersions(const QString &home)
    {
        return QDir(kavlo2ConfigDir(home) + QStringLiteral("/products/") + ProductId)
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // A fresh HOME with a log folder, so that each run leaves its log there.
    QString newHome()
    {
        m_homes.append(std::make_shared<QTemporaryDir>());
        const QString home = m_homes.last()->path();
        QDir().mkpath(kavlo2ConfigDir(home) + QStringLiteral("/log"));
        return home;
    }

    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<TestHttpServer> m_server;
    QList<std::shared_ptr<QTemporaryDir>> m_homes;
    QTemporaryDir m_work;
    QUrl m_url;
    // A HOME where the product is installed and its launch remembered.
    QString m_rememberedHome;

    static ProductFixture::Product product(const QString &id)
    {
        ProductFixture::Product p;
        p.id = id;
        p.version = QStringLiteral("1.2.3");
        p.actions = ProductFixture::action(
                QStringLiteral("run"), id, QStringLiteral("<Argument>--start</Argument><ForwardArguments/>"));
        return p;
    }

    // Serves the test application's product on the current server.
    QUrl serveProduct()
    {
        ProductFixture fixture(m_server.get(), m_work.path());
        return fixture.serve(QStringLiteral("app.xml"), product(ProductId));
    }

    // The offer: "Kavlo 2" and at least 750 pixels wide (the progress dialog has the same title).
    const Answer installAndRemember{ QStringLiteral("^Kavlo 2$"), 740,
        { QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Return") } };
    const Answer acceptDefault{ QStringLiteral("^Kavlo 2$"), 740, { QStringLiteral("Return") } };
    const Answer cancelOffer{ QStringLiteral("^Kavlo 2$"), 740, { QStringLiteral("Escape") } };
    const Answer closeErrorBox{ QStringLiteral("^Spustenie aplik"), 0, { QStringLiteral("Escape") } };

private Q_SLOTS:
    void initTestCase()
    {
#ifndef KAVLO_TEST_TLS_ROOT_BUILT_IN
        QSKIP("this build of kavlo2 does not trust the test root for HTTPS (configure with "
              "-DKAVLO_USE_TEST_TLS_ROOT=ON)");
#endif
        QVERIFY2(XvfbDisplay::toolsFound(), "Xvfb or xdotool is missing: run scripts/setup.sh");
        m_display = std::make_unique<XvfbDisplay>();
        QVERIFY(m_display->start());
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        m_url = serveProduct();
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_display.reset();
    }

    // A case that took the server away gets a new one, at a new port.
    void init()
    {
        if (!m_server) {
            m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
            QVERIFY(m_server->isListening());
            m_url = serveProduct();
        }
        m_server->clearRequests();
    }

    // The offer answered with "install and run" (remembered): the application is installed and started
    // with its arguments and environment, and its exit code is kavlo2's. The next run, with the choice
    // remembered, shows nothing, downloads no archive and passes on the offscreen platform; a crash then gives
    // 61 after the error box; and with the server gone the installed copy still runs.
    void installRunRememberOffline()
    {
        const QString home = newHome();
        QProcessEnvironment env = baseEnvironment(home);
        env.insert(QStringLiteral("KAVLO_TESTAPP_EXIT"), QStringLiteral("7"));
        env.insert(QStringLiteral("KAVLO_TESTAPP_STDOUT"), QStringLiteral("hello from the application"));

        const Run first
                = runKavlo2({ m_url.toString(), QStringLiteral("--"), QStringLiteral("a1"), QStringLiteral("b 2") },
                        env, QStringLiteral("xvfb"), { installAndRemember });
        QVERIFY2(first.exitCode == 7, qPrintable(shown(first)));
        QVERIFY2(first.out.contains(QLatin1String("hello from the application")), qPrintable(shown(first)));
        QCOMPARE(installedVersions(home), QStringList{ QStringLiteral("1.2.3") });
        QCOMPARE(m_server->requests(archivePath(ProductId)).size(), 1);
        const QJsonObject recorded = record(home);
        const QJsonArray arguments = recorded.value(QStringLiteral("arguments")).toArray();
        QVERIFY2(arguments.size() >= 3, qPrintable(shown(first)));
        QCOMPARE(arguments.first().toString(), QStringLiteral("--start"));
        QCOMPARE(arguments.at(arguments.size() - 2).toString(), QStringLiteral("a1"));
        QCOMPARE(arguments.last().toString(), QStringLiteral("b 2"));
        const QJsonObject environment = recorded.value(QStringLiteral("environment")).toObject();
        const QString installation = kavlo2ConfigDir(home) + QStringLiteral("/products/%1/1.2.3").arg(ProductId);
        QCOMPARE(QDir(environment.value(ProductId).toString()).canonicalPath(), QDir(installation).canonicalPath());
        QCOMPARE(environment.value(QStringLiteral("KV2_VERSION")).toString(), QStringLiteral("1.2.3"));
        QCOMPARE(QDir(recorded.value(QStringLiteral("workingDir")).toString()).canonicalPath(),
                QDir(installation).canonicalPath());

        // Remembered: nothing is shown, so the offscreen platform serves.
        m_server->clearRequests();
        QFile::remove(home + QStringLiteral("/record.json"));
        const Run second = runKavlo2({ m_url.toString() }, env, QStringLiteral("offscreen"));
        QVERIFY2(second.exitCode == 7, qPrintable(shown(second)));
        QVERIFY(!record(home).isEmpty());
        QVERIFY(m_server->requests(archivePath(ProductId)).isEmpty());

        // A crash: the error box, answered with Escape, then 61.
        QProcessEnvironment crashing = env;
        crashing.insert(QStringLiteral("KAVLO_TESTAPP_CRASH"), QStringLiteral("1"));
        const Run crash = runKavlo2({ m_url.toString() }, crashing, QStringLiteral("xvfb"), { closeErrorBox });
        QVERIFY2(crash.exitCode == 61, qPrintable(shown(crash)));
        QCOMPARE(crash.answered.size(), 1);
    }

    // The application arguments after "--" reach the application as they came, also those that look like the
    // toolkit's own options (which the toolkit would take out, or fail on, wherever they stood).
    void applicationArgumentsUnchanged_data()
    {
        QTest::addColumn<QStringList>("before"); // kavlo2's own arguments before the URL
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList() << QStringList{ "a1", "b 2", "" };
        QTest::newRow("toolkit options") << QStringList()
                                         << QStringList{ "one", "-reverse", "-style", "fusion", "-stylesheet", "x.css",
                                                "-session", "s1", "-platform", "offscreen", "last" };
        QTest::newRow("toolkit plugin options")
                << QStringList() << QStringList{ "-platformpluginpath", "x", "-platform", "nosuch" };
        QTest::newRow("toolkit options before the URL stay the toolkit's")
                << QStringList{ "-reverse", "-style", "fusion" } << QStringList{ "--", "-reverse", "-style" };
    }

    void applicationArgumentsUnchanged()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, arguments);
        // One HOME for the rows: the first installs the product and remembers the choice.
        if (m_rememberedHome.isEmpty()) {
            const QString home = newHome();
            const Run install = runKavlo2(
                    { m_url.toString() }, baseEnvironment(home), QStringLiteral("xvfb"), { installAndRemember });
            QVERIFY2(install.exitCode == 0, qPrintable(shown(install)));
            m_rememberedHome = home;
        }
        QFile::remove(m_rememberedHome + QStringLiteral("/record.json"));
        const Run run = runKavlo2(before + QStringList{ m_url.toString(), QStringLiteral("--") } + arguments,
                baseEnvironment(m_rememberedHome), QStringLiteral("offscreen"));
        QVERIFY2(run.exitCode == 0, qPrintable(shown(run)));
        QStringList recorded;
        for (const QJsonValue &value : record(m_rememberedHome).value(QStringLiteral("arguments")).toArray())
            recorded.append(value.toString());
        QCOMPARE(recorded, QStringList{ QStringLiteral("--start") } + arguments);
    }

    // With the server gone, an installed product runs from its installed copy, the offer answered with its
    // default, offline button. (The candidate then carries the failed check as its message, so its offer has
    // no remember box.)
    void offlineFromTheInstalledCopy()
    {
        const QString home = newHome();
        const Run install
                = runKavlo2({ m_url.toString() }, baseEnvironment(home), QStringLiteral("xvfb"), { acceptDefault });
        QVERIFY2(install.exitCode == 0, qPrintable(shown(install)));

        // The product's server goes away: its port now answers nothing.
        m_server.reset();

        QProcessEnvironment env = baseEnvironment(home);
        env.insert(QStringLiteral("KAVLO_TESTAPP_EXIT"), QStringLiteral("6"));
        const Run answered = runKavlo2({ m_url.toString() }, env, QStringLiteral("xvfb"), { acceptDefault });
        QVERIFY2(answered.exitCode == 6, qPrintable(shown(answered)));
        QCOMPARE(answered.answered.size(), 1);
        QCOMPARE(record(home).value(QStringLiteral("environment")).toObject().value(QStringLiteral("KV2_OFFLINE")),
                QJsonValue(QStringLiteral("true")));
    }

    // Escape in the offer cancels: 63, nothing installed, no archive requested.
    void cancelInTheOffer()
    {
        const QString home = newHome();
        const Run run = runKavlo2({ m_url.toString() }, baseEnvironment(home), QStringLiteral("xvfb"), { cancelOffer });
        QVERIFY2(run.exitCode == 63, qPrintable(shown(run)));
        QCOMPARE(run.answered.size(), 1);
        QVERIFY(installedVersions(home).isEmpty());
        QVERIFY(m_server->requests(archivePath(ProductId)).isEmpty());
        QVERIFY(record(home).isEmpty());
    }

    // A descriptor whose signer the root does not vouch for installs nothing and downloads no archive.
    void refusedSignature()
    {
        ProductFixture::Product foreign = product(QStringLiteral("sk.orvena.app.foreign"));
        foreign.signer = QStringLiteral("signer-foreign");
        ProductFixture fixture(m_server.get(), m_work.path());
        const QUrl url = fixture.serve(QStringLiteral("foreign.xml"), foreign);
        const QString home = newHome();
        // Whatever the launcher shows is closed with Escape.
        const Answer anyWindow{ QStringLiteral("^(Kavlo 2|Spustenie aplik)"), 0, { QStringLiteral("Escape") } };
        const Run run = runKavlo2(
                { url.toString() }, baseEnvironment(home), QStringLiteral("xvfb"), { anyWindow, anyWindow });
        QVERIFY2(run.exitCode == 62 || run.exitCode == 63, qPrintable(shown(run)));
        QVERIFY(!run.answered.isEmpty());
        QVERIFY(m_server->requests(archivePath(foreign.id)).isEmpty());
        QVERIFY(QDir(kavlo2ConfigDir(home) + QStringLiteral("/products"))
                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                        .isEmpty());
        QVERIFY(record(home).isEmpty());
    }

    // Descriptors nested or spread far beyond any real one are refused while they are parsed: the launcher ends
    // with its error box, neither crashing nor taking long, and installs nothing.
    void deepOrWideDescriptorRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray plain = kavlo::test::sampleDescriptor(QStringLiteral("sk.orvena.app.deep"));
        const qsizetype end = plain.lastIndexOf("</Vexo>");
        // A namespace declared afresh every 64 levels keeps the parse itself fast all the way down.
        QByteArray deep;
        for (int i = 0; i < 120000; ++i)
            deep += i % 64 == 0 ? "<a xmlns=\"u" + QByteArray::number(i % 2) + "\">" : QByteArray("<a>");
        deep += QByteArray("</a>").repeated(120000);
        QTest::newRow("deep in an unusable signature's value") << plain.left(end)
                        + "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignatureValue>" + deep
                        + "</ds:SignatureValue></ds:Signature>" + plain.mid(end);
        QByteArray wide;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray n = QByteArray::number(i);
            wide += " xmlns:p" + n + "=\"u" + n + "\" p" + n + ":x=\"\"";
        }
        QTest::newRow("declarations and attributes on one element")
                << kavlo::test::signFixture(plain).replace("<Dependencies/>", "<Dependencies" + wide + "/>");
    }

    void deepOrWideDescriptorRefused()
    {
        QFETCH(QByteArray, bytes);
        m_server->setBody(QStringLiteral("/shaped.xml"), bytes);
        const QString home = newHome();
        const Answer anyWindow{ QStringLiteral("^(Kavlo 2|Spustenie aplik)"), 0, { QStringLiteral("Escape") } };
        const Run run = runKavlo2({ m_server->url(QStringLiteral("/shaped.xml")).toString() }, baseEnvironment(home),
                QStringLiteral("xvfb"), { anyWindow, anyWindow });
        QVERIFY2(run.exitCode == 62 || run.exitCode == 63, qPrintable(shown(run)));
        QVERIFY(!run.answered.isEmpty());
        QVERIFY(QDir(kavlo2ConfigDir(home) + QStringLiteral("/products"))
                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                        .isEmpty());
    }

    // The signed list of a descriptor signed over SignedData names a runtime that is not served; an empty
    // Dependencies added outside the signed data cancels nothing, so the launch stops for the missing
    // requirement, and the action's ${runtime} never turns into the system's own shell.
    void addedDependenciesCancelNothing()
    {
        const QString home = newHome();
        const QString marker = home + QStringLiteral("/shell-ran");
        QByteArray xml = kavlo::test::sampleDescriptor(QStringLiteral("sk.orvena.app.shell"));
        xml = kavlo::test::replaced(
                xml, "<Path>${sk.orvena.app.test}/bin/app</Path>", "<Path>${sk.orvena.x.runtime}/bin/sh</Path>");
        xml = kavlo::test::replaced(xml, "<Arguments><Argument>--start</Argument><ForwardArguments/></Arguments>",
                "<Arguments><Argument>-c</Argument><Argument>touch " + marker.toUtf8() + "</Argument></Arguments>");
        xml = kavlo::test::replaced(xml, "  </SignedData>\n  <Dependencies/>\n",
                "    <Dependencies><Dependency>runtime.xml</Dependency></Dependencies>\n  </SignedData>\n");
        kavlo::test::SignOptions options;
        options.referenceUri = QStringLiteral("#sd");
        const QByteArray signedXml = kavlo::test::signFixture(xml, options);
        m_server->setBody(QStringLiteral("/shell.xml"),
                kavlo::test::replaced(signedXml, "  <SignedData", "  <Dependencies/>\n  <SignedData"));

        const Answer anyWindow{ QStringLiteral("^(Kavlo 2|Spustenie aplik)"), 0, { QStringLiteral("Escape") } };
        const Run run = runKavlo2({ m_server->url(QStringLiteral("/shell.xml")).toString() }, baseEnvironment(home),
                QStringLiteral("xvfb"), { anyWindow, anyWindow });
        QVERIFY2(run.exitCode == 62 || run.exitCode == 63, qPrintable(shown(run)));
        QVERIFY(!QFileInfo::exists(marker));
        // The signed list was read: the runtime was asked for.
        QVERIFY(!m_server->requests(QStringLiteral("/runtime.xml")).isEmpty());
    }

    // An action that names a product the launched set lacks stops with the error box instead of running what
    // the empty expansion leaves.
    void unresolvedProductVariableStops()
    {
        const QString home = newHome();
        const QString marker = home + QStringLiteral("/shell-ran");
        ProductFixture::Product p = product(QStringLiteral("sk.orvena.app.unresolved"));
        p.actions = QStringLiteral("<Action><Id>run</Id><Name>run</Name><Path>${sk.orvena.x.runtime}/bin/sh</Path>"
                                   "<Arguments><Argument>-c</Argument><Argument>touch %1</Argument></Arguments>"
                                   "</Action>")
                            .arg(marker);
        ProductFixture fixture(m_server.get(), m_work.path());
        const QUrl url = fixture.serve(QStringLiteral("unresolved.xml"), p);
        const Run run = runKavlo2(
                { url.toString() }, baseEnvironment(home), QStringLiteral("xvfb"), { acceptDefault, closeErrorBox });
        QVERIFY2(run.exitCode == 62, qPrintable(shown(run)));
        QCOMPARE(run.answered.size(), 2);
        QVERIFY(!QFileInfo::exists(marker));
    }
};

KAVLO_TEST_MAIN(TestLaunchEndToEnd)
#include "tst_launchendtoend.moc"
