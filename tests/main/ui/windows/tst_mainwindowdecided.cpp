// The splash window on a launch that nobody is asked about: an installed product with a remembered choice,
// served by the HTTPS test server, launched with the look deferred as the entry point does for launches. Such a
// launch makes no dialog and applies no look; a launch that has to ask applies the look before its offer.
#include "descriptor/xml/xmldocument.h"
#include "dialogdriver.h"
#include "launch/launchcontroller.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/launchconfirmationdialog.h"
#include "ui/widgets/applicationlook.h"
#include "ui/windows/mainwindow.h"
#include "whenmodal.h"

#include <QChildEvent>
#include <QTemporaryDir>

using namespace kavlo::test;

namespace {
const QString installedId = QStringLiteral("sk.orvena.decided");
const QString newId = QStringLiteral("sk.orvena.undecided");

// Notes every widget that is made with the watched object as its parent, from its constructor on: the dialogs
// of the splash window all have the window as parent.
class ChildWidgetWatch : public QObject
{
public:
    explicit ChildWidgetWatch(QObject *watched) { watched->installEventFilter(this); }

    int made = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType())
            ++made;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the launch like the entry point does and returns the event loop's result; -999 after a minute.
int launch(MainWindow &window, const QUrl &url)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] {
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        QCoreApplication::exit(-999);
    });
    guard.start(60000);
    window.launch({ url.toString() }, {});
    return QCoreApplication::exec();
}
} // namespace

class TestMainWindowDecided : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    QTemporaryDir m_work;
    QUrl m_installed;
    QUrl m_new;

private Q_SLOTS:
    void initTestCase()
    {
        XmlDocument::init();
        LaunchController::registerMetaTypes();
        TestHttpServer::trustTestRoot();
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY(m_server->isListening());
        ProductFixture fixture(m_server.get(), m_work.path());
        for (const QString &id : { installedId, newId }) {
            ProductFixture::Product product;
            product.id = id;
            product.version = QStringLiteral("1.0");
            product.actions = ProductFixture::action(QStringLiteral("run"), id);
            (id == installedId ? m_installed : m_new) = fixture.serve(id + QStringLiteral(".xml"), product);
        }

        // Installed and remembered ("install and run", remembered as run) without any widget.
        LaunchController controller;
        connect(&controller, &LaunchController::confirmationRequired, &controller,
                [&controller](const QList<LaunchController::LaunchInfo> &infos) {
                    controller.confirm(infos.value(0), LaunchController::ConfirmationResponse::InstallAndRun,
                            LaunchController::AutoConfirmation::Run);
                });
        int installed = -1;
        connect(&controller, &LaunchController::finished, &controller, [&installed](KavloExitCode code) {
            installed = static_cast<int>(code);
            QCoreApplication::exit();
        });
        controller.launch({ m_installed.toString() }, {});
        QCoreApplication::exec();
        QCOMPARE(installed, 0);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        ApplicationLook::defer();
    }

    void cleanupTestCase() { m_server.reset(); }

    void cleanup() { qunsetenv("KAVLO_TESTAPP_EXIT"); }

    // With a display (the offer would be run) and on the offscreen platform (nobody could answer it), the
    // remembered choice starts the application: its exit code ends the launch, and no dialog was ever made.
    void rememberedChoiceMakesNoDialog_data()
    {
        QTest::addColumn<bool>("unattended");
        QTest::newRow("display") << false;
        QTest::newRow("offscreen platform") << true;
    }

    void rememberedChoiceMakesNoDialog()
    {
        QFETCH(bool, unattended);
        qputenv("KAVLO_TESTAPP_EXIT", "4");
        MainWindow window(false, false, nullptr);
        window.setUnattended(unattended);
        const ChildWidgetWatch watch(&window);
        QCOMPARE(launch(window, m_installed), 4);
        QCOMPARE(watch.made, 0);
        QCOMPARE(QApplication::topLevelWidgets(), QWidgetList{ &window });
        // The look stays unapplied: no style sheet, no icon.
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY(QApplication::windowIcon().isNull());
    }

    // An offer that has to ask is built, and shown, with the launcher's look.
    void offerComesWithTheLook()
    {
        MainWindow window(false, false, nullptr);
        const ChildWidgetWatch watch(&window);
        QString sheetAtOffer;
        whenModal<LaunchConfirmationDialog>([&sheetAtOffer](LaunchConfirmationDialog *dialog) {
            sheetAtOffer = qApp->styleSheet();
            actOn(dialog, QStringLiteral("Escape"));
        });
        QCOMPARE(launch(window, m_new), 63);
        QVERIFY(sheetAtOffer.contains(QLatin1String("ovr-panel")));
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(watch.made >= 1);
    }
};

KAVLO_TEST_MAIN(TestMainWindowDecided)
#include "tst_mainwindowdecided.moc"
