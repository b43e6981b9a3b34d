/*
 * Tests the self-update controller and its worker against descriptors served by a local HTTP test
 * server: which repository list is read, how failing URLs, versions, signers and product ids
 * decide between an offer and a result, and what accepting, declining or interrupting does. A test
 * writes a repository of server paths, serves a descriptor through LauncherUpdate, and calls
 * check(), which waits for either an offer or a result; after an offer, answer() confirms or
 * declines and waits for the end. The archive's installer writes a line into record.txt, whose
 * path is passed through KAVLO_TEST_INSTALLER_RECORD. init() clears that file, the own repository,
 * remembered descriptors and the server's request log, so request counts start at zero in each
 * test.
 */
#include "descriptor/xml/xmldocument.h"
#include "foundation/locations.h"
#include "install/installationmanager.h"
#include "launch/updatecontroller.h"
#include "launch/updatecontrollerworker.h"
#include "launcherupdate.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using kavlo::test::readFile;
using kavlo::test::TestHttpServer;
using kavlo::test::writeFile;

namespace {

// The product id each descriptor carries unless a test passes another; wrongDescriptor uses a
// different id to get a mismatch.
const QString launcherId = u"sk.orvena.kavlo2"_s;

// What one check ended with: an offer, or a result.
struct Outcome
{
    // Only offered and product are set for an offer; only code and the two messages are set for a
    // result, so code stays Success after an offer.
    bool offered = false;
    LaunchController::ProductInfo product;
    KavloExitCode code = KavloExitCode::Success;
    QString devMessage;
    UserMessage userMessage;
};

} // namespace

// The self-update against repositories and descriptors on the local test server; the new version's archive
// carries a stand-in for its headless installer.
class TestUpdateController : public QObject
{
    Q_OBJECT

    TestHttpServer *m_server = nullptr;
    // Lives for the whole test case and holds record.txt.
    QTemporaryDir m_dir;
    std::unique_ptr<kavlo::test::LauncherUpdate> m_update;

    QString record() const { return m_dir.filePath(u"record.txt"_s); }
    // A missing or empty record gives an empty list, which is how tests check that no installer
    // ran.
    QStringList recorded() const { return QString::fromUtf8(readFile(record())).split(u'\n', Qt::SkipEmptyParts); }
    // When this file exists, its list replaces the built-in one, even when that list is empty.
    static QString ownRepository() { return Locations::dirConfig() + u"/repository.xml"_s; }

    // Paths become URLs on the test server; firstUrlFailsSecondOffers expects the offer location
    // to be m_server->url of the path.
    void writeRepository(const QStringList &paths) { m_update->writeRepository(Locations::dirConfig(), paths); }

    // A launcher descriptor served at `path`, with the update archive as its only archive.
    void serveDescriptor(const QString &path, const QString &version, const QString &signer = u"signer"_s,
            const QString &id = launcherId, bool digest = true)
    {
        m_update->serveDescriptor(path, version, signer, id, digest);
    }

    // Runs launch() and waits for its end: an offer or a result.
    static Outcome check(UpdateController &controller)
    {
        // Both spies exist before launch(), so a signal sent during launch() itself is still
        // caught.
        QSignalSpy offered(&controller, &UpdateController::confirmationRequired);
        QSignalSpy finished(&controller, &UpdateController::finished);
        controller.launch();
        // qWaitFor keeps the event loop running; qFatal aborts the whole run, not just this test,
        // when neither signal comes within 30 s.
        if (!QTest::qWaitFor([&] { return !offered.isEmpty() || !finished.isEmpty(); }, 30000))
            qFatal("the update check did not end");
        Outcome outcome;
        if (!offered.isEmpty()) {
            outcome.offered = true;
            outcome.product = offered.first().first().value<LaunchController::ProductInfo>();
        } else {
            // finished carries the exit code, the developer message and the user message, in that
            // order.
            outcome.code = finished.first().at(0).value<KavloExitCode>();
            outcome.devMessage = finished.first().at(1).toString();
            outcome.userMessage = finished.first().at(2).value<UserMessage>();
        }
        return outcome;
    }

    // The download and the installer run only after confirm(), so this waits up to 60 s, twice as
    // long as check().
    static Outcome answer(UpdateController &controller, bool allow)
    {
        QSignalSpy finished(&controller, &UpdateController::finished);
        controller.confirm(allow);
        if (!finished.wait(60000))
            qFatal("the update did not end");
        Outcome outcome;
        outcome.code = finished.first().at(0).value<KavloExitCode>();
        outcome.devMessage = finished.first().at(1).toString();
        outcome.userMessage = finished.first().at(2).value<UserMessage>();
        return outcome;
    }

    static QStringList launcherStore()
    {
        // Hidden entries are included, so an empty list means nothing at all was put into the
        // launcher's store.
        return QDir(InstallationManager::instance()->dirProductById(launcherId))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        QVERIFY(m_dir.isValid());
        // Parented to the test object, so Qt deletes it; plain HTTP needs no TLS identity.
        m_server = new TestHttpServer(TestHttpServer::Scheme::Http, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_server->isListening());

        // The new version's top-level bundle carries the outer bundle, whose nested launcher is the installer.
        m_update = std::make_unique<kavlo::test::LauncherUpdate>(m_server);
        // The archive's script exports "update" as the bundle name, which becomes the first field
        // of the recorded line.
        m_update->serveArchiveRunning(u"helper_headlessinstaller"_s, "export KAVLO_TEST_INSTALLER_BUNDLE=update\n");
    }

    void init()
    {
        QVERIFY(kavlo::test::forgetDescriptors());
        QFile::remove(ownRepository());
        QFile::remove(record());
        // Set before each test, because init() has just removed the file this points to.
        qputenv("KAVLO_TEST_INSTALLER_RECORD", QFile::encodeName(record()));
        qunsetenv("KAVLO_TEST_INSTALLER_OUTPUT");
        qunsetenv("KAVLO_TEST_INSTALLER_EXIT");
        m_server->clearRequests();
    }

    void builtInRepository()
    {
        // init() has removed the own repository, so the two built-in URLs come back in this order.
        QCOMPARE(UpdateControllerWorker::loadRepository(),
                (QStringList{ u"https://portal.example/static/kep/apps/kavlo2_2.x/sk.orvena.kavlo2.xml"_s,
                        u"https://orvena.sk/static/kep/apps/kavlo2_2.x/sk.orvena.kavlo2.xml"_s }));
    }

    void ownRepositoryReplacesBuiltIn_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("root only") << QByteArray("<Repository/>") << QStringList();
        // Text is trimmed and blank Url skipped; a prefixed r:Url is read, but Url under Other and
        // a lower-case url are not, leaving a.test and b.test.
        QTest::newRow("white space, empty, nested, foreign elements")
                << QByteArray("<r:Any xmlns:r=\"urn:x\"><r:Url a=\"1\">\n  http://a.test/x.xml \n</r:Url><Url>  </Url>"
                              "<Other><Url>http://nested.test/</Url></Other><Url>http://b.test/y.xml</Url>"
                              "<url>http://lower.test/</url></r:Any>")
                << QStringList{ u"http://a.test/x.xml"_s, u"http://b.test/y.xml"_s };
        // The nested <b/> stops reading altogether, so d.test after it is lost as well.
        QTest::newRow("element inside Url ends the reading")
                << QByteArray("<R><Url>http://a.test/</Url><Url>http://<b/>c.test/</Url><Url>http://d.test/</Url></R>")
                << QStringList{ u"http://a.test/"_s };
        QTest::newRow("broken XML keeps what came before")
                << QByteArray("<R><Url>http://a.test/</Url><Url>http://b.test/</Ur")
                << QStringList{ u"http://a.test/"_s };
        // Unparsable text still counts as an own repository, giving an empty list rather than the
        // built-in one.
        QTest::newRow("not XML") << QByteArray("just text") << QStringList();
    }

    void ownRepositoryReplacesBuiltIn()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, urls);
        writeFile(ownRepository(), xml);
        QCOMPARE(UpdateControllerWorker::loadRepository(), urls);
    }

    void unreadableOwnRepositoryFallsBack()
    {
        // A folder in the file's place exists but does not open as a file.
        QVERIFY(QDir().mkpath(ownRepository()));
        // The guard removes the folder even when the comparison below fails and returns early.
        const auto restore = qScopeGuard([] { QDir(ownRepository()).removeRecursively(); });
        // Two is the size of the built-in list, so reading fell back to it.
        QCOMPARE(UpdateControllerWorker::loadRepository().size(), 2);
    }

    void emptyRepositoryFails()
    {
        writeFile(ownRepository(), "<Repository/>");
        UpdateController controller;
        const Outcome outcome = check(controller);
        QVERIFY(!outcome.offered);
        QCOMPARE(outcome.code, KavloExitCode::UnknownError);
        QVERIFY(outcome.userMessage.isEmpty());
        // With no URL to try, no request reaches the server and the user sees no message.
        QVERIFY(m_server->requests().isEmpty());
    }

    void firstUrlFailsSecondOffers()
    {
        serveDescriptor(u"/second.xml"_s, u"2.0.0.5"_s);
        writeRepository({ u"/missing.xml"_s, u"/second.xml"_s });
        UpdateController controller;
        QSignalSpy progress(&controller, &UpdateController::progress);
        const Outcome outcome = check(controller);
        QVERIFY(outcome.offered);
        QCOMPARE(outcome.product.productId(), launcherId);
        QCOMPARE(outcome.product.productName(), u"Kavlo 2"_s);
        QCOMPARE(outcome.product.productVendor(), u"Orvena Test Vendor"_s);
        QCOMPARE(outcome.product.newVersion(), QVersionNumber({ 2, 0, 0, 5 }));
        QCOMPARE(outcome.product.location(), m_server->url(u"/second.xml"_s));
        // One request for the missing descriptor, then one for the one that is offered.
        QCOMPARE(m_server->requests().size(), 2);

        // Declined: nothing is downloaded or installed.
        m_server->clearRequests();
        // Declining ends with CancelledByUser before any download, so the server sees no further
        // request and nothing is recorded.
        QCOMPARE(answer(controller, false).code, KavloExitCode::CancelledByUser);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(recorded().isEmpty());
    }

    void allUrlsFail()
    {
        writeRepository({ u"/missing.xml"_s, u"/gone.xml"_s });
        UpdateController controller;
        const Outcome outcome = check(controller);
        QCOMPARE(outcome.code, KavloExitCode::UnknownError);
        // The developer message names the last URL that failed.
        QVERIFY2(outcome.devMessage.contains(u"gone.xml"_s), qPrintable(outcome.devMessage));
        QVERIFY(!outcome.userMessage.isEmpty());
    }

    void versions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("same") << u"2.0.0.4"_s << false;
        QTest::newRow("shorter equal") << u"2.0"_s << false;
        QTest::newRow("older") << u"1.9.9.9"_s << false;
        QTest::newRow("next build") << u"2.0.0.5"_s << true;
        QTest::newRow("next minor") << u"2.0.1"_s << true;
        QTest::newRow("longer with equal start") << u"2.0.0.4.0"_s << true;
    }

    void versions()
    {
        QFETCH(QString, version);
        QFETCH(bool, offered);
        serveDescriptor(u"/kavlo2.xml"_s, version);
        writeRepository({ u"/kavlo2.xml"_s });
        UpdateController controller;
        const Outcome outcome = check(controller);
        QCOMPARE(outcome.offered, offered);
        if (!offered) {
            // Nothing newer is not an error: NoApplicationAvailable with a null developer message
            // and no user message.
            QCOMPARE(outcome.code, KavloExitCode::NoApplicationAvailable);
            QVERIFY(outcome.devMessage.isNull());
            QVERIFY(outcome.userMessage.isEmpty());
        }
    }

    void wrongDescriptor_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("userMessage");
        const QString publisher = u"Kontrola vydavateľa aplikácie zlyhala."_s;
        // A signer certificate with another common name or country fails the publisher check; a
        // right signer with another product id makes the descriptor count as damaged.
        QTest::newRow("other common name") << u"signer-othercn"_s << launcherId << publisher;
        QTest::newRow("other country") << u"signer-othercountry"_s << launcherId << publisher;
        QTest::newRow("other product") << u"signer"_s << u"sk.orvena.app.test"_s << QString();
    }

    void wrongDescriptor()
    {
        QFETCH(QString, signer);
        QFETCH(QString, id);
        QFETCH(QString, userMessage);
        serveDescriptor(u"/kavlo2.xml"_s, u"2.1"_s, signer, id);
        writeRepository({ u"/kavlo2.xml"_s });
        UpdateController controller;
        const Outcome outcome = check(controller);
        QVERIFY(!outcome.offered);
        QCOMPARE(outcome.code, KavloExitCode::UnknownError);
        // For the damaged case the expected message names the descriptor's full URL, known only
        // once the server runs.
        if (userMessage.isEmpty())
            userMessage = u"Súbor \"%1\" je poškodený."_s.arg(m_server->url(u"/kavlo2.xml"_s).toString());
        QCOMPARE(outcome.userMessage.toString(), userMessage);
    }

    void acceptedUpdateRunsItsInstaller()
    {
        serveDescriptor(u"/kavlo2.xml"_s, u"2.0.1"_s);
        writeRepository({ u"/kavlo2.xml"_s });
        // Set only for this test; the guard unsets it however the test ends.
        qputenv("KV2_UPDATER", "true");
        const auto unset = qScopeGuard([] { qunsetenv("KV2_UPDATER"); });
        UpdateController controller;
        QSignalSpy progress(&controller, &UpdateController::progress);
        QVERIFY(check(controller).offered);
        const Outcome outcome = answer(controller, true);
        QCOMPARE(outcome.code, KavloExitCode::Success);
        QVERIFY(outcome.devMessage.isNull());
        // One run, with the bundle name, the headless install arguments and a value following
        // KV2_UPDATER as set above.
        QCOMPARE(recorded(), QStringList{ u"update|--install --headless|true"_s });
        // The unpacked version was handed over, not moved into the store.
        QCOMPARE(launcherStore(), QStringList());
        QVERIFY(!progress.isEmpty());
        // The progress signal's third argument is the percentage, and it ends at 100.
        QCOMPARE(progress.last().at(2).toDouble(), 100.0);
    }

    void installerFailure()
    {
        serveDescriptor(u"/kavlo2.xml"_s, u"2.0.1"_s);
        writeRepository({ u"/kavlo2.xml"_s });
        // %0A is a newline and %00 a NUL: the user message keeps only the text before the NUL,
        // while "rename failed" after it shows up in the developer message.
        qputenv("KAVLO_TEST_INSTALLER_OUTPUT", "Popis chyby:%0Adisk%00rename failed");
        // Any failing exit code is expected to end as UnknownError; the installer still ran once.
        qputenv("KAVLO_TEST_INSTALLER_EXIT", "62");
        UpdateController controller;
        QVERIFY(check(controller).offered);
        const Outcome outcome = answer(controller, true);
        QCOMPARE(outcome.code, KavloExitCode::UnknownError);
        QCOMPARE(outcome.userMessage.toString(), u"Popis chyby:\ndisk"_s);
        QVERIFY2(outcome.devMessage.startsWith(u"Installation failed: sk.orvena.kavlo2"_s),
                qPrintable(outcome.devMessage));
        QVERIFY2(outcome.devMessage.contains(u"rename failed"_s), qPrintable(outcome.devMessage));
        QCOMPARE(recorded().size(), 1);
        QCOMPARE(launcherStore(), QStringList());
    }

    void archiveWithoutDigestIsNotRun()
    {
        // A descriptor without a digest is still offered, but the downloaded archive is never run.
        serveDescriptor(u"/kavlo2.xml"_s, u"2.0.1"_s, u"signer"_s, launcherId, false);
        writeRepository({ u"/kavlo2.xml"_s });
        UpdateController controller;
        QVERIFY(check(controller).offered);
        const Outcome outcome = answer(controller, true);
        QCOMPARE(outcome.code, KavloExitCode::UnknownError);
        QVERIFY(!outcome.userMessage.isEmpty());
        QVERIFY(recorded().isEmpty());
    }

    void interruption()
    {
        serveDescriptor(u"/kavlo2.xml"_s, u"2.0.1"_s);
        writeRepository({ u"/kavlo2.xml"_s });
        UpdateController controller;
        QVERIFY(check(controller).offered);
        // Interrupting before the answer makes even an accepted offer end as Interrupted, with no
        // installer run.
        controller.interrupt();
        const Outcome outcome = answer(controller, true);
        QCOMPARE(outcome.code, KavloExitCode::Interrupted);
        QVERIFY(outcome.devMessage.isNull());
        QVERIFY(recorded().isEmpty());
    }
};

KAVLO_TEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
