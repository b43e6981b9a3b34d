/*
 * Exercises the launch controller and the resolver beneath it against products served by a local
 * HTTP test server. Each controller test builds a Window, which connects to the controller's
 * signals before starting a launch, waits for the offer of candidates, answers it and keeps every
 * signal in arrival order. The test then compares that record, the exit codes and messages, and
 * the record.json that the launched test application writes from the arguments and environment it
 * received. init forgets the descriptors, the remembered confirmations and the test application's
 * variables before each test, so each test relies only on what it installs through installApp;
 * processBuilt rows are the exception and share one installation. Some tests drive VexoLauncher
 * directly on a worker thread to check process building and installation progress without the
 * controller.
 */
#include "descriptor/xml/xmldocument.h"
#include "foundation/database.h"
#include "install/installationmanager.h"
#include "launch/kavloexitcode.h"
#include "launch/launchcontroller.h"
#include "launch/processlauncher.h"
#include "launch/vexolauncher.h"
#include "network/urlutils.h"
#include "network/vexomanager.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

using namespace Qt::StringLiterals;
using kavlo::test::ProductFixture;
using kavlo::test::TestHttpServer;

namespace {

using LaunchInfo = LaunchController::LaunchInfo;
using Response = LaunchController::ConfirmationResponse;
using Remembered = LaunchController::AutoConfirmation;

// Product ids and version served by the fixture; versionDir and the expected messages are built
// from them.
const QString appId = u"sk.orvena.app"_s;
const QString libId = u"sk.orvena.lib"_s;
const QString brokenId = u"sk.orvena.broken"_s;
const QVersionNumber version(1, 0);
// Titles expected with failed launches and failed installations; results compares them exactly
// with the controller's title.
const QString offlineTitle = u"Nepodarilo sa spustiť aplikáciu."_s;
const QString installTitle = u"Inštalácia aplikácie zlyhala."_s;

// The application's instructions to the test application (helper_application) travel in our environment,
// which the launched process inherits.
const QByteArrayList applicationVariables{ "KAVLO_TESTAPP_RECORD", "KAVLO_TESTAPP_EXIT", "KAVLO_TESTAPP_CRASH" };

// Builds the action list of app.xml: a hidden first action, the fully featured "run" action, one
// action per forwarded range, an action whose program does not exist, and three actions naming a
// product outside the launched set.
QString appAction()
{
    // Literal arguments see the launcher's variables but not the action's own; every text is expanded once.
    const QString arguments = u"<Argument>--offline=${KV2_OFFLINE}</Argument>"
                              "<Argument>[${OWN}]</Argument>"
                              "<Argument>${KV2_URL}</Argument>"
                              "<Argument>${$}{KV2_PATH}</Argument>"
                              "<Argument>${sk.orvena.lib}</Argument>"
                              "<ForwardArguments from=\"1\" to=\"2\"/>"
                              "<ForwardArguments/>"_s;
    // Each variable checks one expansion rule: KV2_OFFLINE reads the launcher's value before
    // replacing it ("was-false"), OWN_TOO sees the earlier OWN ("own-too"), LITERAL becomes
    // "${HOME}" and LITERAL_TOO copies it unexpanded, and the last two names are invalid and must
    // not reach the environment.
    const QString variables = u"<EnvironmentVariable name=\"KV2_OFFLINE\">was-${KV2_OFFLINE}</EnvironmentVariable>"
                              "<EnvironmentVariable name=\"OWN\">own</EnvironmentVariable>"
                              "<EnvironmentVariable name=\"OWN_TOO\">${OWN}-too</EnvironmentVariable>"
                              "<EnvironmentVariable name=\"LITERAL\">${$}{HOME}</EnvironmentVariable>"
                              "<EnvironmentVariable name=\"LITERAL_TOO\">${LITERAL}</EnvironmentVariable>"
                              "<EnvironmentVariable name=\"${NOPE}\">nameless</EnvironmentVariable>"
                              "<EnvironmentVariable name=\"BAD=NAME\">split</EnvironmentVariable>"_s;
    // Hidden, yet the first: a URL without an action runs it.
    QString actions = u"<Action><Id>first</Id><Name>first</Name><Hidden/><Path>${sk.orvena.app}/bin/app</Path>"
                      "<Arguments><Argument>first</Argument><ForwardArguments/></Arguments></Action>"_s;
    // The "run" action carries the argument and variable lists above; environment compares its
    // recorded process against them one by one.
    actions += ProductFixture::action(u"run"_s, appId, arguments, variables);
    // Forwarded ranges of the URL's "arg" items and the extra arguments.
    const QList<QPair<int, int>> ranges{ { 1, 2 }, { -5, 0 }, { 3, 100 }, { 2, 1 } };
    // With arg items u1,u2 and extra e1,e2 the forwarded list is u1,u2,e1,e2 indexed from 0: 1..2
    // gives u2,e1; -5..0 is clamped to u1; 3..100 gives e2; 2..1 gives nothing. The ids read like
    // "range-5_0", which the processBuilt rows use.
    for (const auto &[from, to] : ranges) {
        actions += ProductFixture::action(u"range%1_%2"_s.arg(from).arg(to), appId,
                u"<ForwardArguments from=\"%1\" to=\"%2\"/>"_s.arg(from).arg(to));
    }
    // Its program is never created, so the launch fails when the process starts, not while it is
    // built.
    actions += u"<Action><Id>missing</Id><Name>missing</Name><Path>${sk.orvena.app}/bin/nothing</Path></Action>"_s;
    // References to a product the launched set lacks: expanded to nothing they would name another program.
    actions += u"<Action><Id>foreign-path</Id><Name>x</Name><Path>${sk.orvena.x.runtime}/bin/sh</Path></Action>"_s;
    // The same foreign reference placed in an argument here and in a variable below; each must
    // fail naming the action and the product.
    actions += ProductFixture::action(u"foreign-argument"_s, appId, u"<Argument>--lib=${sk.orvena.nope}</Argument>"_s);
    actions += ProductFixture::action(u"foreign-variable"_s, appId, QString(),
            u"<EnvironmentVariable name=\"LIB\">${sk.orvena.nope}/lib</EnvironmentVariable>"_s);
    return actions;
}

// What one launch reported; code and appExitCode start at values the rows never expect after an
// answered launch, so a missing finished signal shows as a mismatch.
struct Outcome
{
    // Signal names in arrival order: "offer", "launched", "finished"; results compares the whole
    // list.
    QStringList events;
    QList<LaunchInfo> candidates;
    KavloExitCode code = KavloExitCode::Interrupted;
    int appExitCode = -1;
    QString devMessage;
    QString title;
    UserMessage message;
    // Counts finished signals so waitForEnd can demand exactly one.
    int finishedCount = 0;
};

// Plays the splash window: starts a launch, answers the offer, and records what came back in which order.
class Window : public QObject
{
public:
    // The signals are connected before launch is called, so a finished signal sent during launch
    // (as with an invalid URI) is still recorded.
    explicit Window(const QStringList &uris, const QStringList &args = QStringList())
        : controller(std::make_unique<LaunchController>())
    {
        connect(controller.get(), &LaunchController::confirmationRequired, this,
                [this](const QList<LaunchInfo> &infos) {
                    // The offer stores the candidates; answer picks the one to confirm from them.
                    outcome.events << u"offer"_s;
                    outcome.candidates = infos;
                });
        connect(controller.get(), &LaunchController::launched, this, [this] { outcome.events << u"launched"_s; });
        connect(controller.get(), &LaunchController::finished, this,
                [this](KavloExitCode code, int appExitCode, const QString &devMessage, const QString &title,
                        const UserMessage &message) {
                    outcome.events << u"finished"_s;
                    ++outcome.finishedCount;
                    outcome.code = code;
                    outcome.appExitCode = appExitCode;
                    outcome.devMessage = devMessage;
                    outcome.title = title;
                    outcome.message = message;
                });
        // Launch runs last; the window owns the controller, so destroying the window destroys the
        // controller too.
        controller->launch(uris, args);
    }

    // True only when the first event is the offer; a launch that finishes without offering yields
    // false after the first event arrives, not a 30 s timeout.
    bool waitForOffer()
    {
        return QTest::qWaitFor([this] { return !outcome.events.isEmpty(); }, 30000)
                && outcome.events.first() == u"offer"_s;
    }

    // Answers with the candidate at `position` of the offer (-1: a default LaunchInfo) and waits for the end.
    bool answer(int position, Response response, Remembered remembered = Remembered::Ask)
    {
        // Three cases: an index inside the offer sends that candidate unchanged; an index past it
        // sends a default info carrying only that launch index (one candidate and position 1 gives
        // "index past the resolvers"); -1 sends a default info untouched.
        LaunchInfo info;
        if (position >= 0 && position < outcome.candidates.size())
            info = outcome.candidates.at(position);
        else if (position >= 0)
            info.setLaunchIndex(position);
        // confirm is called on this thread; the result arrives later through the finished signal.
        controller->confirm(info, response, remembered);
        return waitForEnd();
    }

    bool waitForEnd()
    {
        // Up to 60 s for the first finished signal, longer than the offer wait because installing
        // and running happen meanwhile.
        if (!QTest::qWaitFor([this] { return outcome.finishedCount > 0; }, 60000))
            return false;
        // Nothing more may follow.
        QTest::qWait(20);
        // A second finished signal in those 20 ms makes the count 2 and the wait fail.
        return outcome.finishedCount == 1;
    }

    // Held by pointer so the controller can be destroyed before the window's other members.
    std::unique_ptr<LaunchController> controller;
    Outcome outcome;
};

// The directory of the fixture's single version of a product; it exists only while that version is
// installed.
QString versionDir(const QString &id)
{
    return InstallationManager::instance()->dirProductByIdAndVersion(id, version);
}

// Another process's attempt to remove an installed version.
QString uninstallElsewhere(const QString &id)
{
    // helper_uninstall runs as a separate process with the id and "1.0"; it prints a line such as
    // "removed true" or "removed false", returned trimmed, or "timeout" if it has not ended within
    // 30 s.
    QProcess helper;
    helper.start(kavlo::test::helperPath(u"helper_uninstall"_s), { id, version.toString() });
    if (!helper.waitForFinished(30000))
        return u"timeout"_s;
    return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
}

} // namespace

// Each private slot is a test; data slots supply the rows of the slot with the same name without
// "_data".
class TestLaunchControllerWorker : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object through the QObject parent given in initTestCase.
    TestHttpServer *m_server = nullptr;
    // Holds the fixture's files and record.json; removed when the test object goes.
    QTemporaryDir m_dir;
    std::unique_ptr<ProductFixture> m_products;

    // Maps a served path with an optional fragment to a full URL: "app.xml#action=run" becomes the
    // server's "/app.xml" with fragment "action=run"; everything after the first '#' is kept as
    // the fragment, read tolerantly.
    QString uri(const QString &path) const
    {
        QUrl url = m_server->url(u"/"_s + path.section(u'#', 0, 0));
        if (path.contains(u'#'))
            url.setFragment(path.section(u'#', 1), QUrl::TolerantMode);
        return url.toString();
    }

    // The product and its dependency installed as a launch would install them.
    void installApp()
    {
        // The progress callback is a no-op; only the result of install matters here.
        VexoLauncher resolver(QUrl(uri(u"app.xml"_s)), [](bool, QString, int) {});
        Result<> installed;
        // prepare and install run on a worker thread, so they never run on the test's main thread.
        kavlo::test::runOnWorkerThread([&] {
            resolver.prepare();
            installed = resolver.install();
        });
        // Both version directories must hold bin/app: app.xml depends on lib.xml, so installing
        // app installs lib as well.
        QVERIFY2(installed.isSuccess(), qPrintable(installed.trace()));
        QVERIFY(QFileInfo::exists(versionDir(appId) + u"/bin/app"_s));
        QVERIFY(QFileInfo::exists(versionDir(libId) + u"/bin/app"_s));
        // Both managers' caches are cleared after installing, so the launch under test starts
        // without lookups cached during installation.
        VexoManager::instance()->clearCache();
        InstallationManager::instance()->clearCache();
    }

    QJsonObject record() const
    {
        // An empty object if the file is absent or not valid JSON, so a missing record fails the
        // value comparisons instead of crashing.
        return QJsonDocument::fromJson(kavlo::test::readFile(m_dir.filePath(u"record.json"_s))).object();
    }

private slots:
    void initTestCase()
    {
        // XmlDocument needs init before any descriptor is parsed; every test reads descriptors.
        QVERIFY(XmlDocument::init().isSuccess());
        QVERIFY(m_dir.isValid());
        // Plain HTTP with an empty TLS identity; the server lives as long as the test object.
        m_server = new TestHttpServer(TestHttpServer::Scheme::Http, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_server->isListening());
        m_products = std::make_unique<ProductFixture>(m_server, m_dir.path());
        // app.xml names lib.xml as its dependency; lib.xml has a single "run" action and nothing
        // further.
        m_products->serve(u"app.xml"_s, { appId, version.toString(), appAction(), { u"lib.xml"_s } });
        m_products->serve(u"lib.xml"_s, { libId, version.toString(), ProductFixture::action(u"run"_s, libId), {} });
        ProductFixture::Product broken{ brokenId, version.toString(), ProductFixture::action(u"run"_s, brokenId), {} };
        // broken.xml is served without its archive, so any installation of it fails; failure rows
        // and failedInstallationRemembersNothing rely on it.
        broken.archiveMissing = true;
        m_products->serve(u"broken.xml"_s, broken);
    }

    void init()
    {
        // The rows of processBuilt share one installation.
        if (QTest::currentTestFunction() != QByteArray("processBuilt") || !QFileInfo::exists(versionDir(appId)))
            QVERIFY(kavlo::test::forgetDescriptors());
        // Confirmations remembered by an earlier test would change what a candidate offers and
        // what is written to the database.
        Database::instance()->clearAllConfirmations();
        // Variables set by an earlier row would reach this row's test application, since it
        // inherits our environment.
        for (const QByteArray &name : applicationVariables)
            qunsetenv(name.constData());
        // Every launched test application records itself to this path; the file is removed next so
        // its existence proves a launch in this test.
        qputenv("KAVLO_TESTAPP_RECORD", QFile::encodeName(m_dir.filePath(u"record.json"_s)));
        QFile::remove(m_dir.filePath(u"record.json"_s));
    }

    void cleanupTestCase()
    {
        // Leaves no instruction for later processes that inherit this environment.
        for (const QByteArray &name : applicationVariables)
            qunsetenv(name.constData());
    }

    void results_data()
    {
        // Entries without ':' go through uri(); entries with ':' are passed as they stand.
        QTest::addColumn<QStringList>("uris"); // served paths with fragments, or URIs as they stand ("ftp:...")
        QTest::addColumn<bool>("installed");
        // The index handed to answer: see Window::answer for how it becomes a LaunchInfo.
        QTest::addColumn<int>("position"); // the candidate answered; -1 a default LaunchInfo
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("interrupt"); // asked before the answer
        QTest::addColumn<QByteArray>("application"); // "NAME=value" for the test application
        QTest::addColumn<KavloExitCode>("code");
        QTest::addColumn<int>("appExitCode");
        QTest::addColumn<QString>("devMessage"); // contained in the developer message; "" means empty
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("userMessage"); // a user message is given
        QTest::addColumn<QStringList>("events");

        // The default URI picks the "run" action, so recorded launches follow the environment
        // test's rules.
        const QStringList app{ u"app.xml#action=run"_s };
        const QStringList ran{ u"offer"_s, u"launched"_s, u"finished"_s };
        const QStringList ended{ u"offer"_s, u"finished"_s };
        const QString success = u"The process terminated successfully"_s;

        // The test application exits with the value it is given, and the controller passes it on
        // as appExitCode next to Success.
        QTest::newRow("run") << app << true << 0 << Response::Run << false << "KAVLO_TESTAPP_EXIT=0"_ba
                             << KavloExitCode::Success << 0 << success << QString() << false << ran;
        QTest::newRow("run offline") << app << true << 0 << Response::RunOffline << false << "KAVLO_TESTAPP_EXIT=5"_ba
                                     << KavloExitCode::Success << 5 << success << QString() << false << ran;
        QTest::newRow("install and run") << app << false << 0 << Response::InstallAndRun << false
                                         << "KAVLO_TESTAPP_EXIT=7"_ba << KavloExitCode::Success << 7 << success
                                         << QString() << false << ran;
        QTest::newRow("application crashes") << app << true << 0 << Response::Run << false << "KAVLO_TESTAPP_CRASH=1"_ba
                                             << KavloExitCode::ApplicationCrashed << 0
                                             << u"The process terminated unexpectedly"_s << QString() << false << ran;
        QTest::newRow("cancel") << app << true << 0 << Response::Cancel << false << QByteArray()
                                << KavloExitCode::CancelledByUser << 0 << QString() << QString() << false << ended;
        // A default LaunchInfo names no candidate, so even a Run response ends as a cancel without
        // launching.
        QTest::newRow("default answer") << app << true << -1 << Response::Run << false << QByteArray()
                                        << KavloExitCode::CancelledByUser << 0 << QString() << QString() << false
                                        << ended;
        QTest::newRow("index past the resolvers")
                << app << true << 1 << Response::Run << false << QByteArray() << KavloExitCode::CancelledByUser << 0
                << QString() << QString() << false << ended;
        // An empty URI list still produces an offer, of zero candidates; cancelling it ends the
        // launch.
        QTest::newRow("no URIs") << QStringList() << true << -1 << Response::Cancel << false << QByteArray()
                                 << KavloExitCode::CancelledByUser << 0 << QString() << QString() << false << ended;
        // interrupt is called after the offer but before the answer; the install then never leaves
        // the app's version directory behind.
        QTest::newRow("interrupted while installing")
                << app << false << 0 << Response::InstallAndRun << true << QByteArray()
                << KavloExitCode::CancelledByUser << 0 << QString() << QString() << false << ended;
        // The developer message names the broken product and a user message accompanies the
        // installation title.
        QTest::newRow("installation fails")
                << QStringList{ u"broken.xml"_s } << false << 0 << Response::InstallAndRun << false << QByteArray()
                << KavloExitCode::UnknownError << 0 << u"Installation failed: sk.orvena.broken"_s << installTitle
                << true << ended;
        QTest::newRow("nothing installed to run offline")
                << app << false << 0 << Response::RunOffline << false << QByteArray() << KavloExitCode::UnknownError
                << 0 << u"No VEXO files."_s << offlineTitle << false << ended;
        // Run without installing finds no installed version and fails with the title of a failed
        // launch.
        QTest::newRow("run while a version is missing")
                << app << false << 0 << Response::Run << false << QByteArray() << KavloExitCode::UnknownError << 0
                << u"not installed"_s << offlineTitle << false << ended;
        // Action ids are compared with letter case, so "Run" does not match "run".
        QTest::newRow("action differs in letter case")
                << QStringList{ u"app.xml#action=Run"_s } << true << 0 << Response::Run << false << QByteArray()
                << KavloExitCode::UnknownError << 0 << u"Unknown or unavailable action: \"Run\"."_s << offlineTitle
                << false << ended;
        // Building succeeds but starting fails; this row expects no title, unlike the other launch
        // failures.
        QTest::newRow("program cannot be started")
                << QStringList{ u"app.xml#action=missing"_s } << true << 0 << Response::Run << false << QByteArray()
                << KavloExitCode::UnknownError << 0 << u"/bin/nothing"_s << QString() << false << ended;
        // An invalid URI anywhere in the list ends the launch before any offer, so the only event
        // is finished.
        QTest::newRow("invalid second URI")
                << QStringList{ u"app.xml"_s, u"ftp://127.0.0.1/app.xml"_s } << true << 0 << Response::Run << false
                << QByteArray() << KavloExitCode::UnknownError << 0 << u"Invalid URL: \"ftp://127.0.0.1/app.xml\""_s
                << offlineTitle << false << QStringList{ u"finished"_s };
    }

    void results()
    {
        QFETCH(QStringList, uris);
        QFETCH(bool, installed);
        QFETCH(int, position);
        QFETCH(Response, response);
        QFETCH(bool, interrupt);
        QFETCH(QByteArray, application);
        QFETCH(KavloExitCode, code);
        QFETCH(int, appExitCode);
        QFETCH(QString, devMessage);
        QFETCH(QString, title);
        QFETCH(bool, userMessage);
        QFETCH(QStringList, events);

        // Rows marked installed get the app installed the way a launch would install it before the
        // window opens.
        if (installed)
            installApp();
        if (!application.isEmpty()) {
            // "NAME=value" is split at the first '=': "KAVLO_TESTAPP_EXIT=7" sets
            // KAVLO_TESTAPP_EXIT to 7 for the test application.
            const qsizetype equals = application.indexOf('=');
            qputenv(application.left(equals).constData(), application.mid(equals + 1));
        }
        // The list is a local copy fetched from the row, so rewriting its entries in place leaves
        // the row unchanged.
        for (QString &text : uris) {
            if (!text.contains(u':'))
                text = uri(text);
        }

        Window window(uris);
        // Rows expecting an offer answer it; the others only wait for the end, which they reach
        // without any offer.
        if (events.first() == u"offer"_s) {
            QVERIFY(window.waitForOffer());
            // One candidate per URI, in the given order.
            QCOMPARE(window.outcome.candidates.size(), uris.size());
            // The interrupt goes in first so the answer is given to an already interrupted
            // controller.
            if (interrupt)
                window.controller->interrupt();
            QVERIFY(window.answer(position, response));
        } else {
            QVERIFY(window.waitForEnd());
        }

        QCOMPARE(window.outcome.events, events);
        QCOMPARE(window.outcome.code, code);
        QCOMPARE(window.outcome.appExitCode, appExitCode);
        // An empty expectation demands an empty developer message; any other is a part that must
        // appear in it.
        if (devMessage.isEmpty())
            QCOMPARE(window.outcome.devMessage, QString());
        else
            QVERIFY2(window.outcome.devMessage.contains(devMessage), qPrintable(window.outcome.devMessage));
        QCOMPARE(window.outcome.title, title);
        QCOMPARE(!window.outcome.message.isEmpty(), userMessage);
        // The application's exit code can only be known once it has ended; it ran with what it was given.
        QCOMPARE(QFileInfo::exists(m_dir.filePath(u"record.json"_s)), events.contains(u"launched"_s));
        // An interrupted installation leaves no directory of the app's version.
        if (interrupt)
            QVERIFY(!QFileInfo::exists(versionDir(appId)));
    }

    void environment_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<Response>("response");
        // When true, KV2_VEXO_PATH lists the store's offline descriptors; when false, the entries
        // are empty.
        QTest::addColumn<bool>("vexoPaths"); // the descriptors are the store's own copies

        QTest::newRow("run") << true << Response::Run << true;
        QTest::newRow("run offline") << true << Response::RunOffline << true;
        // A version installed in this launch keeps the web location it was downloaded from.
        QTest::newRow("installed in this launch") << false << Response::InstallAndRun << false;
    }

    void environment()
    {
        QFETCH(bool, installed);
        QFETCH(Response, response);
        QFETCH(bool, vexoPaths);

        if (installed)
            installApp();
        // Two arg items, the second decoded to "u 2", and a page item whose "${HOME}" is only part
        // of the URL, never expanded into the arguments.
        const QString text = uri(u"app.xml#action=run&arg=u1&arg=u%202&page=${HOME}"_s);
        // Extra arguments e1 and --velto2-token follow the URL's arg items in the forwarded list.
        Window window({ text }, { u"e1"_s, u"--velto2-token"_s });
        QVERIFY(window.waitForOffer());
        QVERIFY(window.answer(0, response));
        QCOMPARE(window.outcome.code, KavloExitCode::Success);

        const bool offline = response == Response::RunOffline;
        const QString appDir = QDir::toNativeSeparators(versionDir(appId));
        const QString libDir = QDir::toNativeSeparators(versionDir(libId));
        // KV2_URL is expected in the form UrlUtils::fromUserInput gives the launched text.
        const QString url = UrlUtils::fromUserInput(text).toString();

        const QJsonObject recorded = record();
        QCOMPARE(recorded.value(u"workingDir"_s).toString(), appDir);
        QCOMPARE(recorded.value(u"program"_s).toString(), appDir + u"/bin/app"_s);
        // In order: the offline flag, "[]" because OWN is unseen by arguments, the URL, the
        // literal "${KV2_PATH}", the lib directory, the forwarded range 1..2 ("u 2", e1) and the
        // full forwarded list u1, "u 2", e1, --velto2-token.
        const QStringList expectedArguments{ u"--offline="_s + (offline ? u"true"_s : u"false"_s), u"[]"_s, url,
            u"${KV2_PATH}"_s, libDir, u"u 2"_s, u"e1"_s, u"u1"_s, u"u 2"_s, u"e1"_s, u"--velto2-token"_s };
        QStringList arguments;
        for (const QJsonValue &value : recorded.value(u"arguments"_s).toArray())
            arguments << value.toString();
        QCOMPARE(arguments, expectedArguments);

        const QJsonObject env = recorded.value(u"environment"_s).toObject();
        // Every product in the launched set is published under its own id with its version
        // directory.
        QCOMPARE(env.value(appId).toString(), appDir);
        QCOMPARE(env.value(libId).toString(), libDir);
        QCOMPARE(env.value(u"KV2_URL"_s).toString(), url);
        QCOMPARE(env.value(u"KV2_UPDATE_URL"_s).toString(), m_server->url(u"/app.xml"_s).toString());
        QCOMPARE(env.value(u"KV2_VERSION"_s).toString(), u"1.0"_s);
        QCOMPARE(env.value(u"KV2_OFFLINE"_s).toString(), u"was-"_s + (offline ? u"true"_s : u"false"_s));
        QCOMPARE(env.value(u"KV2_PATH"_s).toString(), appDir + u':' + libDir);
        QCOMPARE(env.value(u"CLASSPATH"_s).toString(), appDir + u"/*:"_s + libDir + u"/*:"_s);
        QCOMPARE(env.value(u"KV2_LIST_SEPARATOR"_s).toString(), u":"_s);
        // Installed in advance: the two offline descriptor files joined by ':'; installed in this
        // launch: two empty entries, leaving ":".
        const QString vexoPath = vexoPaths ? InstallationManager::instance()->fileOfflineDescriptor(appId, version)
                        + u':' + InstallationManager::instance()->fileOfflineDescriptor(libId, version)
                                           : u":"_s;
        QCOMPARE(env.value(u"KV2_VEXO_PATH"_s).toString(), vexoPath);
        QCOMPARE(env.value(u"OWN"_s).toString(), u"own"_s);
        QCOMPARE(env.value(u"OWN_TOO"_s).toString(), u"own-too"_s);
        // A value put in by a reference is not read for references again.
        QCOMPARE(env.value(u"LITERAL"_s).toString(), u"${HOME}"_s);
        QCOMPARE(env.value(u"LITERAL_TOO"_s).toString(), u"${HOME}"_s);
        // Neither part of "BAD=NAME" becomes a variable, and the name that expanded to nothing is
        // not set either.
        QVERIFY(!env.contains(u"BAD"_s));
        QVERIFY(!env.contains(u"BAD=NAME"_s));
        QVERIFY(!env.contains(QString()));
        // The launcher's own environment travels on.
        QCOMPARE(env.value(u"HOME"_s).toString(), kavlo::test::homeDir());
    }

    void rememberedChoices()
    {
        // The app must be installed so that Run and RunOffline answers launch it.
        installApp();
        const QStringList context{ appId };
        // Reads the remembered product and choice for the context made of the app alone.
        const auto remembered = [&] { return Database::instance()->loadConfirmation(context); };
        // One launch of app.xml: its only candidate must carry the expected remembered choice, and
        // the answer gives the response and the check box state.
        const auto offer = [&](Remembered expected, Response response, Remembered choice) {
            Window window({ uri(u"app.xml"_s) });
            QVERIFY(window.waitForOffer());
            QCOMPARE(window.outcome.candidates.size(), 1);
            QCOMPARE(window.outcome.candidates.first().autoConfirmation(), expected);
            QVERIFY(window.answer(0, response, choice));
        };

        // The first answer with the check box stores the app with Run.
        offer(Remembered::Ask, Response::Run, Remembered::Run);
        QCOMPARE(remembered(), qMakePair(appId, Remembered::Run));
        // Every row written from here on is counted, whichever thread's connection writes it.
        const auto sql = [](const QString &statement) {
            // Runs on the database's shared connection; returns the first column of the first row,
            // 0 for statements with no rows and -1 when the statement fails.
            QSqlQuery query(Database::instance()->connection());
            return query.exec(statement) ? (query.next() ? query.value(0).toInt() : 0) : -1;
        };
        QCOMPARE(sql(u"CREATE TABLE written (n INTEGER)"_s), 0);
        // The trigger adds a row to "written" for each insert into product_settings2, so a count
        // after later offers shows how many rows they inserted.
        QCOMPARE(sql(u"CREATE TRIGGER count_written AFTER INSERT ON product_settings2 "
                     "BEGIN INSERT INTO written VALUES (1); END"_s),
                0);
        // Repeating the stored choice writes nothing.
        offer(Remembered::Run, Response::Run, Remembered::Run);
        // Giving the already stored choice again inserts no row.
        QCOMPARE(sql(u"SELECT count(*) FROM written"_s), 0);
        QCOMPARE(remembered(), qMakePair(appId, Remembered::Run));
        // A cancel leaves the remembered choice alone.
        offer(Remembered::Run, Response::Cancel, Remembered::Ask);
        QCOMPARE(remembered(), qMakePair(appId, Remembered::Run));
        // A new choice replaces the old one with a single insert, so the count becomes 1.
        offer(Remembered::Run, Response::RunOffline, Remembered::RunOffline);
        QCOMPARE(remembered(), qMakePair(appId, Remembered::RunOffline));
        QCOMPARE(sql(u"SELECT count(*) FROM written"_s), 1);
        // Both are dropped before the last offer so they do not stay in the database.
        QCOMPARE(sql(u"DROP TRIGGER count_written"_s), 0);
        QCOMPARE(sql(u"DROP TABLE written"_s), 0);
        // Answering without the check box forgets it.
        offer(Remembered::RunOffline, Response::Run, Remembered::Ask);
        // Answering Run without the check box leaves no remembered product: an empty id with Ask.
        QCOMPARE(remembered(), qMakePair(QString(), Remembered::Ask));
        // The connection must still be usable after the statements run on it above.
        QVERIFY(!Database::instance()->connection().isOpenError());
    }

    void failedInstallationRemembersNothing()
    {
        Window window({ uri(u"broken.xml"_s) });
        QVERIFY(window.waitForOffer());
        // The check box asks to remember Run, but the install of broken fails.
        QVERIFY(window.answer(0, Response::InstallAndRun, Remembered::Run));
        QCOMPARE(window.outcome.code, KavloExitCode::UnknownError);
        // A failed installation stores no choice for its product.
        QCOMPARE(Database::instance()->loadConfirmation({ brokenId }), qMakePair(QString(), Remembered::Ask));
    }

    // The row of two candidates names the second product: only its candidate carries the choice.
    void rememberedForOneOfTwo()
    {
        installApp();
        // Stored for the context of both products, naming lib as the product the choice belongs
        // to.
        Database::instance()->saveConfirmation({ appId, libId }, libId, Remembered::Run);
        Window window({ uri(u"app.xml"_s), uri(u"lib.xml"_s) });
        QVERIFY(window.waitForOffer());
        QCOMPARE(window.outcome.candidates.size(), 2);
        QCOMPARE(window.outcome.candidates.at(0).productId(), appId);
        QCOMPARE(window.outcome.candidates.at(0).autoConfirmation(), Remembered::Ask);
        QCOMPARE(window.outcome.candidates.at(1).productId(), libId);
        QCOMPARE(window.outcome.candidates.at(1).autoConfirmation(), Remembered::Run);
        // The launch index is the candidate's position in the URI list, here 1 for lib.xml.
        QCOMPARE(window.outcome.candidates.at(1).getLaunchIndex(), 1);
        // Running lib without the check box clears the remembered choice of the two-product
        // context.
        QVERIFY(window.answer(1, Response::Run, Remembered::Ask));
        QCOMPARE(window.outcome.code, KavloExitCode::Success);
        QCOMPARE(Database::instance()->loadConfirmation({ appId, libId }), qMakePair(QString(), Remembered::Ask));
    }

    // The running application's versions stay under use locks until the controller goes, even after the
    // application has ended: another process cannot uninstall them meanwhile.
    void locksHeldUntilDestroyed()
    {
        installApp();
        // Held by pointer so the window, and with it the controller, can be destroyed in the
        // middle of the test.
        auto window = std::make_unique<Window>(QStringList{ uri(u"app.xml"_s) });
        QVERIFY(window->waitForOffer());
        QVERIFY(window->answer(0, Response::Run));
        QCOMPARE(window->outcome.code, KavloExitCode::Success);
        // The app has already ended with Success, yet both uninstall attempts report "removed
        // false".
        QCOMPARE(uninstallElsewhere(appId), u"removed false"_s);
        QCOMPARE(uninstallElsewhere(libId), u"removed false"_s);
        QVERIFY(QFileInfo::exists(versionDir(appId) + u"/bin/app"_s));

        // Destroying the window destroys the controller, after which both versions can be removed
        // by the other process.
        window.reset();
        QCOMPARE(uninstallElsewhere(appId), u"removed true"_s);
        QCOMPARE(uninstallElsewhere(libId), u"removed true"_s);
        QVERIFY(!QFileInfo::exists(versionDir(appId)));
    }

    void processBuilt_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("failure");

        // Both the URL's arg items and the extra arguments feed the forwarded list u1,u2,e1,e2.
        const QString args = u"&arg=u1&arg=u2"_s;
        const QStringList extra{ u"e1"_s, u"e2"_s };
        QTest::newRow("from 1 to 2") << u"action=range1_2"_s + args << extra << QStringList{ u"u2"_s, u"e1"_s }
                                     << QString();
        QTest::newRow("from -5 to 0") << u"action=range-5_0"_s + args << extra << QStringList{ u"u1"_s } << QString();
        QTest::newRow("from 3 to 100") << u"action=range3_100"_s + args << extra << QStringList{ u"e2"_s } << QString();
        QTest::newRow("from 2 to 1") << u"action=range2_1"_s + args << extra << QStringList() << QString();
        QTest::newRow("no arguments to forward")
                << u"action=range-5_0"_s << QStringList() << QStringList() << QString();
        // A fragment whose action is a single space runs the hidden first action: its literal
        // "first", then every forwarded argument.
        QTest::newRow("blank action runs the first, hidden one")
                << u"action=%20"_s + args << extra << QStringList{ u"first"_s, u"u1"_s, u"u2"_s, u"e1"_s, u"e2"_s }
                << QString();
        // Without any fragment only the literal "first" is passed, as no arguments were given.
        QTest::newRow("no action item") << QString() << QStringList() << QStringList{ u"first"_s } << QString();
        QTest::newRow("unknown action") << u"action=nope"_s << extra << QStringList()
                                        << u"Unknown or unavailable action: \"nope\"."_s;
        // The message names the action and the product it refers to but the launched set lacks.
        const QString foreign
                = u"The action \"%1\" refers to the product \"%2\", which is not among the products it runs with."_s;
        QTest::newRow("path names a product not in the set")
                << u"action=foreign-path"_s << extra << QStringList()
                << foreign.arg(u"foreign-path"_s, u"sk.orvena.x.runtime"_s);
        QTest::newRow("argument names a product not in the set")
                << u"action=foreign-argument"_s << extra << QStringList()
                << foreign.arg(u"foreign-argument"_s, u"sk.orvena.nope"_s);
        QTest::newRow("variable names a product not in the set")
                << u"action=foreign-variable"_s << extra << QStringList()
                << foreign.arg(u"foreign-variable"_s, u"sk.orvena.nope"_s);
    }

    void processBuilt()
    {
        QFETCH(QString, fragment);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, arguments);
        QFETCH(QString, failure);

        // The first row installs the app; later rows find it installed because init keeps the
        // installation for this test.
        if (!QFileInfo::exists(versionDir(appId)))
            installApp();
        QUrl url = m_server->url(u"/app.xml"_s);
        url.setFragment(fragment);
        // Built straight from the resolver, so the controller's offer and confirmation are
        // skipped.
        VexoLauncher resolver(url, [](bool, QString, int) {});
        Result<QSharedPointer<ProcessLauncher>> built;
        kavlo::test::runOnWorkerThread([&] {
            resolver.prepare();
            // Only the launcher is created; no process starts, so no record.json is written.
            built = resolver.createProcessLauncher(false, extra);
        });
        // Failing rows expect the exact developer message and no user message for it.
        if (!failure.isEmpty()) {
            QVERIFY(built.isError());
            QCOMPARE(built.devMessage(), failure);
            QVERIFY(built.findUserMessage().isEmpty());
            return;
        }
        QVERIFY2(built.isSuccess(), qPrintable(built.trace()));
        // Arguments, working directory and program are all taken from the app's installed version.
        QCOMPARE(built.value->args(), arguments);
        QCOMPARE(built.value->workingDir(), versionDir(appId));
        QCOMPARE(built.value->program(), versionDir(appId) + u"/bin/app"_s);
    }

    // Nothing to download: the headline moves through every position, the store is cleaned all the same.
    void installWithEverythingInstalled()
    {
        installApp();
        // Cleared requests let the final loop see only what this install asked for.
        m_server->clearRequests();
        QList<int> headline;
        VexoLauncher resolver(QUrl(uri(u"app.xml"_s)), [&](bool overall, QString text, int pct) {
            // Only overall reports without text count as the headline percentages.
            if (overall && text.isNull())
                headline << pct;
        });
        Result<> installed;
        kavlo::test::runOnWorkerThread([&] {
            resolver.prepare();
            // Cleared after prepare, so only install's reports remain.
            headline.clear();
            installed = resolver.install();
        });
        QVERIFY(installed.isSuccess());
        // The headline still passes 0, 0, 33, 66 and 100 although nothing is downloaded.
        QCOMPARE(headline, (QList<int>{ 0, 0, 33, 66, 100 }));
        QVERIFY(resolver.isInstalled());
        // No archive is fetched when the versions are already installed.
        for (const TestHttpServer::Request &request : m_server->requests())
            QVERIFY2(!request.path.endsWith(u".zip"_s), qPrintable(request.path));
    }

    void progressRelayed()
    {
        Window window({ uri(u"app.xml"_s) });
        // The spy records the relayed progress signal's arguments: overall flag, text and
        // percentage.
        QSignalSpy progress(window.controller.get(), &LaunchController::progress);
        QVERIFY(window.waitForOffer());
        // Nothing is installed beforehand, so InstallAndRun downloads both versions while the spy
        // listens.
        QVERIFY(window.answer(0, Response::InstallAndRun));
        QCOMPARE(window.outcome.code, KavloExitCode::Success);
        QList<double> headline;
        for (const QList<QVariant> &arguments : std::as_const(progress)) {
            // As in installWithEverythingInstalled, only overall reports without text make up the
            // headline.
            if (arguments.at(0).toBool() && arguments.at(1).toString().isNull())
                headline << arguments.at(2).toDouble();
        }
        // Two versions to install: 0 before, 0 and 33 at each position, 66 before cleaning, 100 at the end.
        QCOMPARE(headline, (QList<double>{ 0, 0, 33, 66, 100 }));
    }
};

KAVLO_TEST_MAIN(TestLaunchControllerWorker)
#include "tst_launchcontrollerworker.moc"
