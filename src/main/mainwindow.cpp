/*
 * Builds a frameless, translucent, fixed-size window centred on the primary screen, creates the
 * launch controller with the progress and waiting dialogs, and wires the controller's signals to
 * the slots below. launch() hands the request to the controller, and everything after that arrives
 * as signals. A progress report swaps the waiting dialog for the progress dialog. A confirmation
 * request runs the offer dialog and always answers confirm(). Launched hides the window and its
 * dialogs, and finished turns the reported code into an error box or log line before it ends the
 * event loop.
 */
#include "mainwindow.h"

#include "errordialog.h"
#include "launchconfirmationdialog.h"
#include "progressdialog.h"
#include "showmessage.h"
#include "ui_mainwindow.h"
#include "waitingdialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>

// Set by every constructor and cleared only by the destructor of the window it still points to, so
// an older window's destructor leaves a newer one in place.
MainWindow *MainWindow::m_instance = nullptr;

MainWindow::MainWindow(bool quiet, bool exitOnFinish, QWidget *parent)
    : QFrame(parent), ui(new Ui_MainWindow), quiet(quiet), exitOnFinish(exitOnFinish)
{
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // A layout's size hint can be invalid (negative); expandedTo clamps both sides to at least
    // zero before the size is fixed.
    const QSize hint = layout()->sizeHint().expandedTo(QSize(0, 0));
    setFixedSize(hint);
    // Without a primary screen the geometry is left as Qt chose it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, hint, screen->availableGeometry()));

    launchController = new LaunchController(this);
    progressDialog = new ProgressDialog(this);
    waitingDialog = new WaitingDialog(this);
    // Cancelling the progress dialog rejects it, and that rejection interrupts the launch under
    // way.
    connect(progressDialog, &QDialog::rejected, launchController, &LaunchController::interrupt);
    connect(launchController, &LaunchController::confirmationRequired, this, &MainWindow::onCtrlConfirmationRequired);
    connect(launchController, &LaunchController::launched, this, &MainWindow::onCtrlLaunched);
    connect(launchController, &LaunchController::finished, this, &MainWindow::onCtrlFinished);
    // The percent is truncated, not rounded: 42.9 reaches the dialog as 42.
    connect(launchController, &LaunchController::progress, this,
            [this](bool overall, const QString &text, double pct) { onCtrlProgress(overall, text, int(pct)); });
    m_instance = this;
}

MainWindow::~MainWindow()
{
    if (m_instance == this)
        m_instance = nullptr;
    delete ui;
    // The controller's destructor stops its worker thread and waits for it (before the dialogs go with the
    // other children).
    delete launchController;
    launchController = nullptr;
}

void MainWindow::launch(const QStringList &uris, const QStringList &args)
{
    progressDialog->setTitle(tr("Spustenie aplikácie"));
    // Cancelling a launch asks nothing: it goes straight to the interruption.
    progressDialog->setCancelConfirmationMessage(QString());
    launchController->launch(uris, args);
}

void MainWindow::onCtrlProgress(bool overall, const QString &text, int pct)
{
    if (!progressDialog)
        return;
    // The first report ends the waiting phase by closing the waiting dialog and showing the
    // progress dialog in its place; every later report repeats both calls before updating the text
    // and percent.
    waitingDialog->accept();
    progressDialog->show();
    progressDialog->setProgress(overall, text, pct);
}

void MainWindow::onCtrlConfirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos)
{
    // With nothing to offer, the user is told (or the text is logged when unattended) and the
    // controller still gets its answer: Cancel, an empty LaunchInfo and Ask.
    if (launchInfos.isEmpty()) {
        const QString text = tr("Nie sú dostupné žiadne vhodné aplikácie na spustenie.");
        if (m_unattended)
            qWarning().noquote() << "Not shown (no display):" << text;
        else
            showInfoMessage(
                    tr("Spustenie aplikácie"), UserMessage(text, QString()), UserMessage(), QString(), window());
        launchController->confirm(LaunchController::LaunchInfo(), LaunchController::ConfirmationResponse::Cancel,
                LaunchController::AutoConfirmation::Ask);
        return;
    }
    // A modal dialog on the stack; its selection is read after exec() returns, or without exec()
    // at all on the unattended path.
    LaunchConfirmationDialog dialog(launchInfos, this);
    LaunchController::ConfirmationResponse response = LaunchController::ConfirmationResponse::Cancel;
    LaunchController::AutoConfirmation remembered = LaunchController::AutoConfirmation::Ask;
    // Unattended and not already decided by a remembered choice: the dialog is never executed and
    // the defaults, Cancel and Ask, are sent.
    if (m_unattended && !dialog.isDecided()) {
        qWarning() << "The launch offer needs a display and no remembered choice decides it: cancelled";
    } else if (dialog.exec() == 1) {
        response = dialog.result();
        remembered = dialog.autoConfirmation();
    }
    // The selected entry is passed even with a Cancel response.
    launchController->confirm(dialog.selectedLaunchInfo(), response, remembered);
}

void MainWindow::onCtrlLaunched()
{
    hide();
    close();
    progressDialog->hide();
}

void MainWindow::onCtrlFinished(KavloExitCode reported, int appExitCode, const QString &devMessage,
        const QString &userTitle, const UserMessage &userMessage)
{
    hide();
    progressDialog->hide();
    // After the user's cancel, a failure is how the interrupted work ended: a cancel, not an error to show.
    const bool cancelled = progressDialog->isCancelled() && reported == KavloExitCode::UnknownError;
    // Only UnknownError is turned into a cancel, and only after the user cancelled; any other
    // code, such as ApplicationCrashed, is still reported as it came.
    const KavloExitCode code = cancelled ? KavloExitCode::CancelledByUser : reported;
    qInfo() << "Process finished" << static_cast<int>(reported) << appExitCode << devMessage << userTitle
            << userMessage.toString();

    // Success and a cancel end quietly; every other code is shown to the user or logged.
    if (code != KavloExitCode::Success && code != KavloExitCode::CancelledByUser) {
        QString text;
        // A crash gets its own fixed text; otherwise the controller's userTitle is used, or a
        // generic text when it is empty.
        if (code == KavloExitCode::ApplicationCrashed)
            text = tr("Aplikácia neočakávane skončila.");
        else
            text = userTitle.isEmpty() ? tr("Nepodarilo sa nainštalovať alebo spustiť aplikáciu.") : userTitle;
        if (m_unattended) {
            qWarning().noquote() << "Not shown (no display):" << text << userMessage.toString();
        } else {
            ErrorDialog box(tr("Spustenie aplikácie"), text, window());
            box.setInfo(userMessage.toString());
            box.setDevMsg(devMessage);
            box.setAdvice(userMessage.advice());
            box.setFooter(tr("V prípade pretrvávajúcej chyby kontaktujte technickú podporu."));
            box.exec();
        }
    }
    // On success the process exits with the application's own code (appExitCode 3 gives 3);
    // otherwise with the launcher code's integer value, whatever appExitCode says.
    QCoreApplication::exit(code != KavloExitCode::Success ? static_cast<int>(code) : appExitCode);
}
