// The splash window driving real launches: its own LaunchController against products served by the HTTPS test
// server, the offer and the boxes answered as a user would, the exit code taken from the event loop.
#include "descriptor/xml/xmldocument.h"
#include "dialogdriver.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/launchconfirmationdialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/windows/mainwindow.h"
#include "whenmodal.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace kavlo::test;

namespace {
const QString appId = QStringLiteral("sk.orvena.splash");

// What the error box showed.
struct Box
{
    bool shown = false;
    QString title;
    QString text;
    QString footer;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    QTemporaryDir m_work;
    QUrl m_url;

    // Runs the launch like the entry point does and returns the event loop's result.
    // A launch that hangs ends after a minute with -999, its dialogs closed.
    static int launch(MainWindow &window, const QStringList &uris, const QStringList &args = {})
    {
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] {
            while (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            QCoreApplication::exit(-999);
        });
        guard.start(60000);
        window.launch(uris, args);
        return QCoreApplication::exec();
    }

private Q_SLOTS:
    void initTestCase()
    {
        XmlDocument::init();
        LaunchController::registerMetaTypes();
        TestHttpServer::trustTestRoot();
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        ProductFixture fixture(m_server.get(), m_work.path());
        ProductFixture::Product product;
        product.id = appId;
        product.version = QStringLiteral("1.0");
        product.actions = ProductFixture::action(QStringLiteral("run"), appId, QStringLiteral("<ForwardArguments/>"));
        m_url = fixture.serve(QStringLiteral("splash.xml"), product);
    }

    void cleanupTestCase() { m_server.reset(); }

    void cleanup()
    {
        for (const char *name : { "KAVLO_TESTAPP_EXIT", "KAVLO_TESTAPP_CRASH" })
            qunsetenv(name);
    }

    // The window is never shown; the offer answered "install and run" starts the application, whose exit code
    // ends the event loop.
    void offerAnswered()
    {
        qputenv("KAVLO_TESTAPP_EXIT", "5");
        MainWindow window(false, false, nullptr);
        QCOMPARE(MainWindow::instance(), &window);
        bool offered = false;
        whenModal<LaunchConfirmationDialog>([&](LaunchConfirmationDialog *dialog) {
            offered = dialog->parentWidget() == &window;
            actOn(dialog, QStringLiteral("Return"));
        });
        QCOMPARE(launch(window, { m_url.toString() }), 5);
        QVERIFY(offered);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.findChild<ProgressDialog *>()->isVisible());
    }

    // Escape in the offer: 63 and no box.
    void offerCancelled()
    {
        MainWindow window(false, false, nullptr);
        whenModal<LaunchConfirmationDialog>(
                [](LaunchConfirmationDialog *dialog) { actOn(dialog, QStringLiteral("Escape")); });
        bool boxShown = false;
        QTimer guard;
        connect(&guard, &QTimer::timeout, &guard, [&boxShown] {
            if (qobject_cast<ErrorDialog *>(QApplication::activeModalWidget()))
                boxShown = true;
        });
        guard.start(20);
        QCOMPARE(launch(window, { m_url.toString() }), 63);
        QVERIFY(!boxShown);
    }

    // A crash: the error box with its own main text and the support footer, then 61.
    void crash()
    {
        qputenv("KAVLO_TESTAPP_CRASH", "1");
        MainWindow window(false, false, nullptr);
        whenModal<LaunchConfirmationDialog>(
                [](LaunchConfirmationDialog *dialog) { actOn(dialog, QStringLiteral("Return")); });
        auto box = std::make_shared<Box>();
        whenModal<ErrorDialog>([box](ErrorDialog *dialog) {
            box->shown = true;
            box->title = dialog->windowTitle();
            box->text = dialog->findChild<QLabel *>(QStringLiteral("lblText"))->text();
            box->footer = dialog->findChild<QLabel *>(QStringLiteral("lblFooter"))->text();
            actOn(dialog, QStringLiteral("Escape"));
        });
        QCOMPARE(launch(window, { m_url.toString() }), 61);
        QVERIFY(box->shown);
        QCOMPARE(box->title, QStringLiteral("Spustenie aplikácie"));
        QCOMPARE(box->text, QStringLiteral("Aplikácia neočakávane skončila."));
        QCOMPARE(box->footer, QStringLiteral("V prípade pretrvávajúcej chyby kontaktujte technickú podporu."));
    }

    // A failure shows the controller's title as main text; 62.
    void failure()
    {
        MainWindow window(false, false, nullptr);
        auto box = std::make_shared<Box>();
        whenModal<ErrorDialog>([box](ErrorDialog *dialog) {
            box->shown = true;
            box->text = dialog->findChild<QLabel *>(QStringLiteral("lblText"))->text();
            actOn(dialog, QStringLiteral("btnCancel"));
        });
        QCOMPARE(launch(window, { QStringLiteral("--not-a-url") }), 62);
        QVERIFY(box->shown);
        QVERIFY(!box->text.isEmpty());
    }

    // Nobody to answer: an offer that would ask is cancelled and no box comes up.
    void unattended()
    {
        bool dialogShown = false;
        QTimer guard;
        connect(&guard, &QTimer::timeout, &guard, [&dialogShown] {
            if (QApplication::activeModalWidget())
                dialogShown = true;
        });
        guard.start(20);
        MainWindow offer(false, false, nullptr);
        offer.setUnattended(true);
        QCOMPARE(launch(offer, { m_url.toString() }), 63);
        MainWindow failure(false, false, nullptr);
        failure.setUnattended(true);
        QCOMPARE(launch(failure, { QStringLiteral("--not-a-url") }), 62);
        QVERIFY(!dialogShown);
    }

    // Cancelling the progress during the installation asks nothing and ends the launch with 63.
    void cancelDuringInstallation()
    {
        ProductFixture fixture(m_server.get(), m_work.path());
        ProductFixture::Product slow;
        slow.id = QStringLiteral("sk.orvena.slow");
        slow.version = QStringLiteral("1.0");
        slow.actions = ProductFixture::action(QStringLiteral("run"), slow.id);
        const QUrl url = fixture.serve(QStringLiteral("slow.xml"), slow);
        // The archive's transfer stalls after its first bytes.
        TestHttpServer::Resource stalled;
        stalled.body = TestHttpServer::generatedBody(0, 4096);
        stalled.stallAfter = 100;
        m_server->setResource(QStringLiteral("/sk.orvena.slow-1.0.zip"), stalled);

        MainWindow window(false, false, nullptr);
        whenModal<LaunchConfirmationDialog>(
                [](LaunchConfirmationDialog *dialog) { actOn(dialog, QStringLiteral("Return")); });
        QString title;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, &watcher, [&] {
            auto *progress = window.findChild<ProgressDialog *>();
            if (progress && progress->isVisible() && !progress->isCancelled()
                    && !m_server->requests(QStringLiteral("/sk.orvena.slow-1.0.zip")).isEmpty()) {
                watcher.stop();
                title = progress->findChild<QLabel *>(QStringLiteral("lblTitle"))->text();
                progress->reject();
            }
        });
        watcher.start(50);
        bool boxShown = false;
        QTimer boxWatcher;
        connect(&boxWatcher, &QTimer::timeout, &boxWatcher, [&boxShown] {
            if (auto *box = qobject_cast<ErrorDialog *>(QApplication::activeModalWidget())) {
                boxShown = true;
                box->reject();
            }
        });
        boxWatcher.start(20);
        QCOMPARE(launch(window, { url.toString() }), 63);
        QCOMPARE(title, QStringLiteral("Spustenie aplikácie"));
        QVERIFY(!boxShown);
    }

    // A cancel does not turn what the launch reports into a cancel: a failure that ends the launch while the
    // progress dialog is cancelling keeps 62 and its box, as the log has it; a cancel reported as such is 63.
    void failureDuringCancelKeepsItsCode_data()
    {
        QTest::addColumn<KavloExitCode>("reported");
        QTest::addColumn<bool>("box");
        QTest::newRow("failure") << KavloExitCode::UnknownError << true;
        QTest::newRow("cancel") << KavloExitCode::CancelledByUser << false;
    }

    void failureDuringCancelKeepsItsCode()
    {
        QFETCH(KavloExitCode, reported);
        QFETCH(bool, box);
        MainWindow window(false, false, nullptr);
        auto *controller = window.findChild<LaunchController *>();
        QVERIFY(controller);
        // The progress dialog comes with the launch's first progress report.
        emit controller->progress(true, QStringLiteral("Inštalácia"), 10);
        auto *progress = window.findChild<ProgressDialog *>();
        QVERIFY(progress);
        QTRY_VERIFY(progress->isVisible());
        progress->reject();
        QVERIFY(progress->isCancelled());
        QString shownText;
        QTimer boxWatcher;
        connect(&boxWatcher, &QTimer::timeout, &boxWatcher, [&shownText] {
            if (auto *error = qobject_cast<ErrorDialog *>(QApplication::activeModalWidget())) {
                shownText = error->findChild<QLabel *>(QStringLiteral("lblText"))->text();
                error->reject();
            }
        });
        boxWatcher.start(20);
        QTimer::singleShot(0, controller, [controller, reported] {
            emit controller->finished(reported, 0, QStringLiteral("No space left on device"),
                    QStringLiteral("Inštalácia aplikácie zlyhala."), UserMessage());
        });
        QCOMPARE(QCoreApplication::exec(), static_cast<int>(reported));
        QCOMPARE(shownText, box ? QStringLiteral("Inštalácia aplikácie zlyhala.") : QString());
    }
};

KAVLO_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
