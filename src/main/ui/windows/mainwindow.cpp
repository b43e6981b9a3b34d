/*
 * Drives one launch or one self-update check from a window that is never shown. The constructor
 * connects the LaunchController's signals, and launch() hands it the URIs. Its offer, progress and
 * finished signals come back as slots that show the offer, the progress dialog or an error box,
 * then end the event loop with an exit code. checkUpdates() makes a fresh UpdateController for
 * each check, shares the same progress dialog and, unless quiet, blocks in a waiting dialog; its
 * finished slot reports, retries once, repeats the check or calls finishCheck(). The credential
 * slots fill in the QAuthenticator they are handed, and only proxy credentials are stored.
 */
#include "ui/windows/mainwindow.h"

#include "launch/updatecontroller.h"
#include "network/networkmanager.h"
#include "ui/dialogs/credentialsdialog.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/launchconfirmationdialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/dialogs/showmessage.h"
#include "ui/dialogs/updateconfirmationdialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/widgets/applicationlook.h"
#include "ui/windows/windowcredentialsprovider.h"
#include "ui_mainwindow.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <atomic>

namespace {
// Default wait before the single retry of a failed quiet check: 600000 ms is 600 s.
constexpr int kDefaultRetryDelayMs = 600000;
// Shared by every MainWindow through the static accessors; being atomic, reads and writes of the
// delay do not race.
std::atomic<int> g_retryDelayMs{ kDefaultRetryDelayMs };
} // namespace

// Set by each constructor and cleared only by the destructor of the window it still points to, so
// instance() never returns a destroyed window.
MainWindow *MainWindow::m_instance = nullptr;

void MainWindow::setRetryDelay(int milliseconds)
{
    // Zero or a negative value restores the default: setRetryDelay(0) gives 600000,
    // setRetryDelay(50) gives 50.
    g_retryDelayMs = milliseconds > 0 ? milliseconds : kDefaultRetryDelayMs;
}

int MainWindow::retryDelay()
{
    return g_retryDelayMs;
}

MainWindow::MainWindow(bool quiet, bool exitOnFinish, QWidget *parent)
    : QFrame(parent), ui(new Ui_MainWindow), quiet(quiet), exitOnFinish(exitOnFinish)
{
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // An invalid size hint is (-1, -1); expandedTo clamps it to (0, 0) before it becomes the fixed
    // size.
    const QSize hint = layout()->sizeHint().expandedTo(QSize(0, 0));
    setFixedSize(hint);
    // Without a primary screen the window keeps its default place; otherwise it is centred in the
    // screen's available area.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, hint, screen->availableGeometry()));

    // Before anything can use the download service for the first time: the service binds its credential
    // prompts to the provider that exists when it is created.
    credentialsProvider = new WindowCredentialsProvider(this);
    // Parented to the window, but the destructor still interrupts and deletes it itself, before
    // the other children go.
    launchController = new LaunchController(this);
    // The progress and waiting dialogs are made when they are about to be shown: a launch that a remembered
    // choice decides shows neither.
    connect(launchController, &LaunchController::confirmationRequired, this, &MainWindow::onCtrlConfirmationRequired);
    connect(launchController, &LaunchController::launched, this, &MainWindow::onCtrlLaunched);
    connect(launchController, &LaunchController::finished, this, &MainWindow::onCtrlFinished);
    // The controller reports a double percentage and the slot takes an int, so the lambda
    // truncates it: 42.9 becomes 42.
    connect(launchController, &LaunchController::progress, this,
            [this](bool overall, const QString &text, double pct) { onCtrlProgress(overall, text, int(pct)); });
    m_instance = this;
}

MainWindow::~MainWindow()
{
    // Only the window that instance() still points to clears it, so a newer window stays
    // registered.
    if (m_instance == this)
        m_instance = nullptr;
    // First the provider: a prompt the download thread still waits for is dropped and returns with the
    // authenticator untouched, so a download blocked on it cannot hold up the joins below.
    delete credentialsProvider;
    credentialsProvider = nullptr;
    // Each controller's destructor stops its worker thread and waits for it (before the dialogs go with the
    // other children).
    const QList<UpdateController *> updateControllers = findChildren<UpdateController *>(Qt::FindDirectChildrenOnly);
    // Every controller checkUpdates() made is a direct child, including those of earlier checks
    // that updateController no longer points to; all are interrupted before any is deleted.
    for (UpdateController *controller : updateControllers)
        controller->interrupt();
    launchController->interrupt();
    qDeleteAll(updateControllers);
    updateController = nullptr;
    delete launchController;
    launchController = nullptr;
    delete ui;
}

void MainWindow::launch(const QStringList &uris, const QStringList &args)
{
    // Only forwards; the outcome comes back through the slots connected in the constructor.
    launchController->launch(uris, args);
}

ProgressDialog *MainWindow::ensureProgressDialog()
{
    // Made once and then reused; only checkUpdates() drops it, when a cancel left it in its
    // cancelling state.
    if (!progressDialog) {
        ApplicationLook::applyDeferred();
        progressDialog = new ProgressDialog(this);
        // A launch's: an update check sets its own title and question.
        progressDialog->setTitle(tr("Spustenie aplikácie"));
        // Cancelling a launch asks nothing: it goes straight to the interruption.
        progressDialog->setCancelConfirmationMessage(QString());
        // Rejecting the dialog, which is its cancel, interrupts the launch. checkUpdates() adds
        // its own connections, and this one stays.
        connect(progressDialog, &QDialog::rejected, launchController, &LaunchController::interrupt);
    }
    return progressDialog;
}

void MainWindow::onCtrlProgress(bool overall, const QString &text, int pct)
{
    // The first progress report accepts the waiting dialog, so its exec() in checkUpdates()
    // returns.
    if (waitingDialog)
        waitingDialog->accept();
    ensureProgressDialog()->show();
    progressDialog->setProgress(overall, text, pct);
}

void MainWindow::onCtrlConfirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos)
{
    // An empty offer is reported and still answered with Cancel, so the controller always gets an
    // answer.
    if (launchInfos.isEmpty()) {
        const QString text = tr("Nie sú dostupné žiadne vhodné aplikácie na spustenie.");
        if (m_unattended) {
            qWarning().noquote() << "Not shown (no display):" << text;
        } else {
            ApplicationLook::applyDeferred();
            showInfoMessage(
                    tr("Spustenie aplikácie"), UserMessage(text, QString()), UserMessage(), QString(), window());
        }
        launchController->confirm(LaunchController::LaunchInfo(), LaunchController::ConfirmationResponse::Cancel,
                LaunchController::AutoConfirmation::Ask);
        return;
    }
    // A remembered choice answers without the offer, which would show nothing.
    if (const auto answer = LaunchController::rememberedAnswer(launchInfos)) {
        launchController->confirm(launchInfos.at(answer->index), answer->response, answer->autoConfirmation);
        return;
    }
    // Unattended, nobody can pick an entry, so the offer is cancelled instead of shown.
    if (m_unattended) {
        qWarning() << "The launch offer needs a display and no remembered choice decides it: cancelled";
        launchController->confirm(LaunchController::LaunchInfo(), LaunchController::ConfirmationResponse::Cancel,
                LaunchController::AutoConfirmation::Ask);
        return;
    }
    ApplicationLook::applyDeferred();
    LaunchConfirmationDialog dialog(launchInfos, this);
    LaunchController::ConfirmationResponse response = LaunchController::ConfirmationResponse::Cancel;
    LaunchController::AutoConfirmation remembered = LaunchController::AutoConfirmation::Ask;
    // Only an exec() result of 1 takes the user's choice. Any other result, such as closing the
    // dialog, answers Cancel with Ask, though selectedLaunchInfo() is still passed.
    if (dialog.exec() == 1) {
        response = dialog.result();
        remembered = dialog.autoConfirmation();
    }
    launchController->confirm(dialog.selectedLaunchInfo(), response, remembered);
}

void MainWindow::onCtrlLaunched()
{
    // The exit code is not set here; only onCtrlFinished() ends the event loop for a launch.
    hide();
    close();
    if (progressDialog)
        progressDialog->hide();
}

void MainWindow::onCtrlFinished(KavloExitCode code, int appExitCode, const QString &devMessage,
        const QString &userTitle, const UserMessage &userMessage)
{
    hide();
    if (progressDialog)
        progressDialog->hide();
    // The worker reports 63 when the user's cancel ended the launch; a failure that came during a cancel stays one.
    qInfo() << "Process finished" << static_cast<int>(code) << appExitCode << devMessage << userTitle
            << userMessage.toString();

    // Success and the user's cancel show nothing. A crash gets its own text; any other failure
    // shows the controller's title, or a generic text when that title is empty.
    if (code != KavloExitCode::Success && code != KavloExitCode::CancelledByUser) {
        QString text;
        if (code == KavloExitCode::ApplicationCrashed)
            text = tr("Aplikácia neočakávane skončila.");
        else
            text = userTitle.isEmpty() ? tr("Nepodarilo sa nainštalovať alebo spustiť aplikáciu.") : userTitle;
        if (m_unattended) {
            qWarning().noquote() << "Not shown (no display):" << text << userMessage.toString();
        } else {
            ApplicationLook::applyDeferred();
            ErrorDialog box(tr("Spustenie aplikácie"), text, window());
            box.setInfo(userMessage.toString());
            box.setDevMsg(devMessage);
            box.setAdvice(userMessage.advice());
            box.setFooter(tr("V prípade pretrvávajúcej chyby kontaktujte technickú podporu."));
            box.exec();
        }
    }
    // A failure's code becomes the process exit code; on success the launched application's code
    // is passed on, so Success with appExitCode 3 exits with 3.
    QCoreApplication::exit(code != KavloExitCode::Success ? static_cast<int>(code) : appExitCode);
}

void MainWindow::checkUpdates()
{
    hide();
    // Stays true across retries and repeated checks; only finishCheck() clears it.
    m_checking = true;
    // A cancelled progress dialog stays in its cancelling state: a new check gets a fresh one.
    if (progressDialog && progressDialog->isCancelled()) {
        progressDialog->hide();
        progressDialog->deleteLater();
        progressDialog = nullptr;
    }
    ensureProgressDialog();
    // Started from a window (the general settings page), the whole check is modal over it, its progress too.
    if (parentWidget() && !progressDialog->isVisible())
        progressDialog->setWindowModality(Qt::WindowModal);
    // A new controller for each check, parented to the window; the previous one is not deleted
    // here, and the destructor collects them all.
    updateController = new UpdateController(this);
    progressDialog->setTitle(tr("Aktualizácia aplikácie"));
    // Unlike a launch's cancel, an update's cancel asks for confirmation first.
    progressDialog->setCancelConfirmationMessage(tr("Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2?"));
    // Connections pile up on a reused dialog: its cancel reaches the launch controller and every
    // update controller connected to it so far.
    connect(progressDialog, &QDialog::rejected, updateController, &UpdateController::interrupt);
    connect(updateController, &UpdateController::confirmationRequired, this,
            &MainWindow::onUpdateCtrlConfirmationRequired);
    connect(updateController, &UpdateController::finished, this, &MainWindow::onUpdateCtrlFinished);
    connect(updateController, &UpdateController::progress, this,
            [this](bool overall, const QString &text, double pct) { onCtrlProgress(overall, text, int(pct)); });
    // Quiet, nothing appears until the first progress report shows the progress dialog.
    updateController->launch();
    if (quiet)
        return;
    // A check started from inside the running waiting dialog (a repeated check) cannot run that dialog again.
    if (!waitingDialog || m_waiting) {
        ApplicationLook::applyDeferred();
        waitingDialog = new WaitingDialog(this);
    }
    // Restored to its previous value when exec() returns, also for a nested check.
    const QScopedValueRollback waiting(m_waiting, true);
    // Blocks in a nested event loop until progress, an offer or the end of the check accepts the
    // dialog.
    waitingDialog->exec();
}

void MainWindow::onUpdateCtrlConfirmationRequired(const LaunchController::ProductInfo &productInfo)
{
    if (waitingDialog)
        waitingDialog->accept();
    bool allow = false;
    if (m_unattended) {
        qWarning() << "The update offer needs a display: declined";
    } else {
        ApplicationLook::applyDeferred();
        UpdateConfirmationDialog dialog(productInfo, this);
        // Any non-zero result counts as consent; unattended, allow stays false.
        allow = dialog.exec() != 0;
    }
    // The answer goes to the controller that emitted the offer, not to updateController; without
    // an UpdateController sender no answer is given.
    if (UpdateController *controller = qobject_cast<UpdateController *>(sender()))
        controller->confirm(allow);
}

void MainWindow::onUpdateCtrlFinished(KavloExitCode code, const QString &devMessage, const UserMessage &userMessage)
{
    hide();
    // Not null-checked: checkUpdates() made the progress dialog before its controller could
    // finish.
    progressDialog->hide();
    if (waitingDialog)
        waitingDialog->accept();
    qInfo() << "Process finished" << static_cast<int>(code) << devMessage << userMessage.toString();

    switch (code) {
    case KavloExitCode::NoApplicationAvailable:
        // Only the non-quiet check reports this outcome; a quiet one ends silently.
        if (!quiet)
            showInfo(tr("Kontrola aktualizácie"),
                    tr("<div>Máte nainštalovanú <b>najnovšiu verziu</b> aplikácie Kavlo 2.</div>"));
        finishCheck(code);
        return;
    // A cancel ends the check silently, even when not quiet.
    case KavloExitCode::CancelledByUser: finishCheck(code); return;
    case KavloExitCode::Success:
        // Success and Interrupted are shown even in quiet mode.
        showInfo(tr("Inštalácia aktualizácie"),
                tr("<div>Inštalácia aktualizácie aplikácie Kavlo 2 bola <b>úspešne dokončená.</b></div>"));
        finishCheck(code);
        return;
    case KavloExitCode::Interrupted:
        showInfo(tr("Kontrola aktualizácie"),
                tr("<div>Inštalácia aktualizácie aplikácie Kavlo 2 bola <b>prerušená.</b> Proces aktualizácie "
                   "prosím zopakujte.</div>"));
        finishCheck(code);
        return;
    // Every other code is a failure: it is logged, then retried, offered again as a repeat, or
    // finished.
    default: break;
    }

    qWarning() << static_cast<int>(code) << userMessage.toString();
    qWarning() << devMessage;
    // Only a quiet check retries, and only once per window; retryAllowed never becomes true again,
    // so a second failure goes to the error box.
    if (retryAllowed && quiet) {
        retryAllowed = false;
        qWarning() << "Retry after" << retryDelay() / 1000.0 << "seconds";
        // With the default delay, checkUpdates() runs again 600 s later on this window, and
        // m_checking stays true meanwhile.
        QTimer::singleShot(retryDelay(), Qt::CoarseTimer, this, &MainWindow::checkUpdates);
        return;
    }
    // Stays 0 when unattended, the same as a dismissed box, so that case finishes the check.
    int answer = 0;
    if (m_unattended) {
        qWarning().noquote() << "Not shown (no display):" << userMessage.toString();
    } else {
        ApplicationLook::applyDeferred();
        ErrorDialog box(tr("Aktualizácia aplikácie"),
                tr("Počas inštalácie aktualizácie aplikácie Kavlo 2 sa vyskytla chyba."), tr("Zopakovať kontrolu"),
                window());
        box.setInfo(userMessage.toString());
        box.setDevMsg(devMessage);
        box.setAdvice(userMessage.advice());
        box.setFooter(tr("V prípade pretrvávajúcej chyby kontaktujte technickú podporu."));
        answer = box.exec();
    }
    // Result 1 is the repeat button; the repeated check is no longer quiet, so it shows its
    // waiting dialog and its errors.
    if (answer == 1) {
        quiet = false;
        checkUpdates();
        return;
    }
    finishCheck(code);
}

void MainWindow::showInfo(const QString &title, const QString &text)
{
    if (m_unattended) {
        qWarning().noquote() << "Not shown (no display):" << text;
    } else {
        ApplicationLook::applyDeferred();
        showInfoMessage(title, UserMessage(text, QString()), UserMessage(), QString(), window());
    }
}

void MainWindow::finishCheck(KavloExitCode code)
{
    m_checking = false;
    close();
    // The event loop (and any dialog's loop still open) returns the code; the entry point then destroys the
    // window, which joins the controllers' threads, stops the services' threads and ends the process with it.
    if (exitOnFinish)
        QCoreApplication::exit(static_cast<int>(code));
}

void MainWindow::onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    const QString host = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
    // Unattended, the authenticator is left as it came.
    if (m_unattended) {
        qWarning().noquote() << "Not shown (no display): credential prompt of the proxy" << host;
        return;
    }
    NetworkManager *network = NetworkManager::instance();
    NetworkManager::NetworkSettings settings = network->getSettings();
    ApplicationLook::applyDeferred();
    // The stored proxy user name prefills the dialog.
    CredentialsDialog dialog(host, authenticator->realm(), true, settings.username, window());
    // A cancelled dialog leaves the authenticator untouched and the settings as they are.
    if (dialog.exec() != 1)
        return;
    authenticator->setUser(dialog.username());
    authenticator->setPassword(dialog.password());
    // Credentials equal to the stored ones are used only for this request; different ones are
    // saved and applied to the network settings.
    if (dialog.username() == settings.username && dialog.password() == settings.password)
        return;
    settings.username = dialog.username();
    settings.password = dialog.password();
    network->saveSettings(settings);
    network->applySettings(settings);
}

void MainWindow::onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The prompt names only the host, with no port or path.
    const QString host = reply->url().host(QUrl::FullyDecoded);
    if (m_unattended) {
        qWarning().noquote() << "Not shown (no display): credential prompt of the server" << host;
        return;
    }
    // Server credentials are never stored: the next prompt starts empty again.
    ApplicationLook::applyDeferred();
    CredentialsDialog dialog(host, authenticator->realm(), false, QString(), window());
    if (dialog.exec() != 1)
        return;
    authenticator->setUser(dialog.username());
    authenticator->setPassword(dialog.password());
}
