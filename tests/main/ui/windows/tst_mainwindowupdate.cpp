// The splash window's update check against launcher descriptors on the local test server: its boxes and exit
// codes by (quiet, result), and the one quiet retry. Every dialog is answered as a user would; the installer of
// the offered version is a stand-in that ends at once.
#include "descriptor/xml/xmldocument.h"
#include "dialogdriver.h"
#include "foundation/locations.h"
#include "launch/updatecontroller.h"
#include "launcherupdate.h"
#include "messagecapture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/cancelconfirmationdialog.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/dialogs/updateconfirmationdialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/windows/mainwindow.h"
#include "whenmodal.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace kavlo::test;

namespace {

// What the user does with the offer.
enum class Offer { Accept, Decline, InterruptThenAccept };

// Every modal dialog the check brought up, in order: "waiting", "offer", "info|<title>|<text>" or
// "error|<title>|<text>|<accept button>".
class DialogLog : public QObject
{
public:
    DialogLog(MainWindow *window, Offer offer, QStringList errorAnswers)
        : m_window(window), m_offer(offer), m_errorAnswers(std::move(errorAnswers))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogLog::look);
        m_timer.start(20);
        // The waiting dialog may be up for a moment only: it is noted as it is shown.
        qApp->installEventFilter(this);
    }

    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<WaitingDialog *>(watched))
            seen.append(QStringLiteral("waiting"));
        return false;
    }

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        m_last = modal;
        if (auto *offer = qobject_cast<UpdateConfirmationDialog *>(modal)) {
            seen.append(QStringLiteral("offer"));
            if (m_offer == Offer::InterruptThenAccept)
                m_window->findChildren<UpdateController *>().constLast()->interrupt();
            actOn(offer, m_offer == Offer::Decline ? QStringLiteral("btnUpdateLater") : QStringLiteral("btnUpdateNow"));
        } else if (auto *info = qobject_cast<InfoDialog *>(modal)) {
            seen.append(QStringLiteral("info|%1|%2").arg(info->windowTitle(), text(info, "lblText")));
            actOn(info, QStringLiteral("btnCancel"));
        } else if (auto *error = qobject_cast<ErrorDialog *>(modal)) {
            seen.append(QStringLiteral("error|%1|%2|%3")
                                .arg(error->windowTitle(), text(error, "lblText"),
                                        error->findChild<QPushButton *>(QStringLiteral("btnOk"))->text()));
            actOn(error, m_errorAnswers.isEmpty() ? QStringLiteral("btnCancel") : m_errorAnswers.takeFirst());
        }
    }

    static QString text(QWidget *dialog, const char *label)
    {
        return dialog->findChild<QLabel *>(QLatin1String(label))->text();
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    MainWindow *m_window;
    Offer m_offer;
    QStringList m_errorAnswers;
};

const QString Latest = QStringLiteral("<div>Máte nainštalovanú <b>najnovšiu verziu</b> aplikácie Kavlo 2.</div>");
const QString Updated
        = QStringLiteral("<div>Inštalácia aktualizácie aplikácie Kavlo 2 bola <b>úspešne dokončená.</b></div>");
const QString Interrupted = QStringLiteral("<div>Inštalácia aktualizácie aplikácie Kavlo 2 bola <b>prerušená.</b> "
                                           "Proces aktualizácie prosím zopakujte.</div>");
const QString FailedBox = QStringLiteral(
        "error|Aktualizácia aplikácie|Počas inštalácie aktualizácie aplikácie Kavlo 2 sa vyskytla chyba.|Zopakovať "
        "kontrolu");

} // namespace

class TestMainWindowUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<LauncherUpdate> m_update;

    // Runs the check as the entry point does (started from the event loop) and returns the loop's result; a
    // check that hangs ends after a minute with -999, its dialogs closed.
    static int check(MainWindow &window)
    {
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] {
            // The waiting dialog ignores a close request: dialogs are ended directly.
            while (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                modal->done(-1);
            QCoreApplication::exit(-999);
        });
        guard.start(60000);
        QTimer::singleShot(0, &window, &MainWindow::checkUpdates);
        return QCoreApplication::exec();
    }

    void repository(const QStringList &paths) { m_update->writeRepository(Locations::dirConfig(), paths); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Http);
        QVERIFY(m_server->isListening());
        m_update = std::make_unique<LauncherUpdate>(m_server.get());
        m_update->serveArchiveRunning(QStringLiteral("helper_headlessinstaller"));
        m_update->serveDescriptor(QStringLiteral("/latest.xml"), QStringLiteral(KAVLO_VERSION));
        m_update->serveDescriptor(QStringLiteral("/newer.xml"), QStringLiteral("2.0.1"));
    }

    void init()
    {
        QVERIFY(forgetDescriptors());
        m_server->clearRequests();
    }

    void cleanup() { MainWindow::setRetryDelay(0); }

    void result_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("offer");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<int>("exitCode");

        const int accept = int(Offer::Accept);
        const auto info = [](const QString &title, const QString &text) {
            return QStringLiteral("info|%1|%2").arg(title, text);
        };
        const QString waiting = QStringLiteral("waiting");
        const QString offer = QStringLiteral("offer");
        const QString latest = QStringLiteral("/latest.xml");
        const QString newer = QStringLiteral("/newer.xml");
        const QString checkTitle = QStringLiteral("Kontrola aktualizácie");
        const QString doneTitle = QStringLiteral("Inštalácia aktualizácie");

        QTest::newRow("no newer version")
                << false << latest << accept << QStringList{ waiting, info(checkTitle, Latest) } << 60;
        QTest::newRow("no newer version, quiet: nothing shown") << true << latest << accept << QStringList() << 60;
        QTest::newRow("declined") << false << newer << int(Offer::Decline) << QStringList{ waiting, offer } << 63;
        QTest::newRow("declined, quiet") << true << newer << int(Offer::Decline) << QStringList{ offer } << 63;
        QTest::newRow("updated") << false << newer << accept << QStringList{ waiting, offer, info(doneTitle, Updated) }
                                 << 0;
        QTest::newRow("updated, quiet: the box all the same")
                << true << newer << accept << QStringList{ offer, info(doneTitle, Updated) } << 0;
        QTest::newRow("interrupted") << false << newer << int(Offer::InterruptThenAccept)
                                     << QStringList{ waiting, offer, info(checkTitle, Interrupted) } << -1;
        QTest::newRow("interrupted, quiet") << true << newer << int(Offer::InterruptThenAccept)
                                            << QStringList{ offer, info(checkTitle, Interrupted) } << -1;
        QTest::newRow("failed: the error box at once, closed")
                << false << QStringLiteral("/missing.xml") << accept << QStringList{ waiting, FailedBox } << 62;
    }

    void result()
    {
        QFETCH(bool, quiet);
        QFETCH(QString, descriptor);
        QFETCH(int, offer);
        QFETCH(QStringList, dialogs);
        QFETCH(int, exitCode);
        repository({ descriptor });
        MainWindow window(quiet, true, nullptr);
        DialogLog log(&window, Offer(offer), {});
        QCOMPARE(check(window), exitCode);
        QCOMPARE(log.seen, dialogs);
        QVERIFY(!window.isVisible());
        // One check, one controller.
        QCOMPARE(window.findChildren<UpdateController *>().size(), 1);
    }

    // Cancelling the progress while the new version downloads asks the update's own question; "yes" interrupts
    // the installation, which ends with the box of an interrupted update and -1.
    void cancelledInTheProgress()
    {
        TestHttpServer::Resource stalled;
        stalled.body = TestHttpServer::generatedBody(0, 4096);
        stalled.stallAfter = 100;
        m_server->setResource(QStringLiteral("/kavlo2.zip"), stalled);
        const auto restore
                = qScopeGuard([this] { m_update->serveArchiveRunning(QStringLiteral("helper_headlessinstaller")); });
        repository({ QStringLiteral("/newer.xml") });
        MainWindow window(true, true, nullptr);
        DialogLog log(&window, Offer::Accept, {});
        QString question;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            auto *progress = window.findChild<ProgressDialog *>();
            if (progress && progress->isVisible() && !progress->isCancelled()
                    && !m_server->requests(QStringLiteral("/kavlo2.zip")).isEmpty()) {
                watcher.stop();
                whenModal<CancelConfirmationDialog>([&question](CancelConfirmationDialog *box) {
                    question = box->findChild<QLabel *>(QStringLiteral("lblMsg"))->text();
                    actOn(box, QStringLiteral("btnYes"));
                });
                progress->reject();
            }
        });
        watcher.start(50);
        QCOMPARE(check(window), -1);
        QCOMPARE(question, QStringLiteral("Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2?"));
        QCOMPARE(log.seen,
                (QStringList{ QStringLiteral("offer"), QStringLiteral("info|Kontrola aktualizácie|") + Interrupted }));
    }

    // A failed quiet check shows nothing and is tried once more after the retry delay; its second failure is
    // shown. "Zopakovať kontrolu" then runs a check that is no longer quiet (with the waiting dialog), and
    // closing the error box after that ends with 62.
    void quietFailureRetriesOnce()
    {
        MainWindow::setRetryDelay(300);
        repository({ QStringLiteral("/missing.xml") });
        MainWindow window(true, true, nullptr);
        DialogLog log(&window, Offer::Accept, { QStringLiteral("btnOk") });
        MessageCapture messages(MessageCapture::Kind::Warnings);
        QCOMPARE(check(window), 62);
        QCOMPARE(log.seen, (QStringList{ FailedBox, QStringLiteral("waiting"), FailedBox }));
        QCOMPARE(m_server->requests(QStringLiteral("/missing.xml")).size(), 3);
        QCOMPARE(window.findChildren<UpdateController *>().size(), 3);
        QCOMPARE(messages.countStartingWith(QStringLiteral("Retry after 0.3 seconds")), 1);
    }

    // The retry reads the repository again: a version that is still the latest then ends quietly.
    void quietRetrySucceeds()
    {
        MainWindow::setRetryDelay(300);
        repository({ QStringLiteral("/missing.xml") });
        MainWindow window(true, true, nullptr);
        DialogLog log(&window, Offer::Accept, {});
        // The repository changes once the first check has failed.
        MessageCapture messages(MessageCapture::Kind::Warnings);
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (messages.countStartingWith(QStringLiteral("Retry after")) == 0)
                return;
            poll.stop();
            repository({ QStringLiteral("/latest.xml") });
        });
        poll.start(20);
        QCOMPARE(check(window), 60);
        QVERIFY(log.seen.isEmpty());
        QCOMPARE(m_server->requests(QStringLiteral("/missing.xml")).size(), 1);
        QCOMPARE(m_server->requests(QStringLiteral("/latest.xml")).size(), 1);
    }

    // The one retry is the window's: after a non-quiet "Zopakovať kontrolu" nothing is retried silently, and a
    // window whose retry is spent shows the next failure at once.
    void nonQuietFailureIsNotRetried()
    {
        MainWindow::setRetryDelay(300);
        repository({ QStringLiteral("/missing.xml") });
        MainWindow window(false, true, nullptr);
        DialogLog log(&window, Offer::Accept, { QStringLiteral("btnOk") });
        QCOMPARE(check(window), 62);
        QCOMPARE(log.seen, (QStringList{ QStringLiteral("waiting"), FailedBox, QStringLiteral("waiting"), FailedBox }));
        QCOMPARE(m_server->requests(QStringLiteral("/missing.xml")).size(), 2);
    }
};

KAVLO_TEST_MAIN(TestMainWindowUpdate)
#include "tst_mainwindowupdate.moc"
