#pragma once

#include "foundation/usermessage.h"
#include "launch/kavloexitcode.h"
#include "launch/launchcontroller.h"

#include <QFrame>

class Ui_MainWindow;
class ProgressDialog;
class QAuthenticator;
class QNetworkProxy;
class QNetworkReply;
class UpdateController;
class WaitingDialog;
class WindowCredentialsProvider;

// The splash window that drives one launch of products or one self-update check: it owns the controllers,
// shows the offers, the progress, the information and error boxes, and ends the event loop with the
// launcher's exit code. It also answers the download service's credential prompts. The window itself is never
// shown; its dialogs are all the user sees, each made (after a deferred look) only when it is about to be shown.
class MainWindow : public QFrame
{
    Q_OBJECT

public:
    MainWindow(bool quiet, bool exitOnFinish, QWidget *parent);
    // Destroys the credentials provider first (a prompt still waiting returns with its authenticator
    // untouched), then interrupts the controllers and waits for their threads.
    ~MainWindow() override;

    // The window most recently constructed, or null once it has gone.
    static MainWindow *instance() { return m_instance; }

    // Starts the launch of `uris` with the application arguments `args`; returns at once.
    void launch(const QStringList &uris, const QStringList &args);

    // Nobody can answer a dialog (the offscreen platform): an offer that would have to ask is cancelled, and
    // the information and error boxes are written to the log instead of shown (the error box as if cancelled).
    // Off by default.
    void setUnattended(bool unattended) { m_unattended = unattended; }

    // True from checkUpdates() until the end of the check, its retries and repeated checks included.
    bool isChecking() const { return m_checking; }

    // How long a failed quiet check waits before its one retry (600 s). Tests shorten it.
    static void setRetryDelay(int milliseconds);
    static int retryDelay();

public Q_SLOTS:
    // Starts one check for a newer launcher with a new UpdateController. Unless quiet, it returns only after
    // the waiting dialog has ended.
    void checkUpdates();

    // Entered from the download thread through blocking queued calls (WindowCredentialsProvider).
    void onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator);

private Q_SLOTS:
    void onCtrlConfirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos);
    void onCtrlLaunched();
    void onCtrlFinished(KavloExitCode code, int appExitCode, const QString &devMessage, const QString &userTitle,
            const UserMessage &userMessage);
    void onCtrlProgress(bool overall, const QString &text, int pct);
    void onUpdateCtrlConfirmationRequired(const LaunchController::ProductInfo &productInfo);
    void onUpdateCtrlFinished(KavloExitCode code, const QString &devMessage, const UserMessage &userMessage);

private:
    // The progress dialog, made (with a launch's title) on first use.
    ProgressDialog *ensureProgressDialog();
    void showInfo(const QString &title, const QString &text);
    // The end of an update check: the window closes and, with exitOnFinish, the event loop ends with `code`.
    void finishCheck(KavloExitCode code);

    static MainWindow *m_instance;

    Ui_MainWindow *ui;
    WindowCredentialsProvider *credentialsProvider = nullptr;
    // Made when first shown.
    ProgressDialog *progressDialog = nullptr;
    WaitingDialog *waitingDialog = nullptr;
    LaunchController *launchController = nullptr;
    // The latest check's controller; earlier ones stay children of the window.
    UpdateController *updateController = nullptr;
    bool quiet;
    bool exitOnFinish;
    bool retryAllowed = true;
    bool m_unattended = false;
    // Set while checkUpdates() runs the waiting dialog: a check started from inside it needs a dialog of its own.
    bool m_waiting = false;
    bool m_checking = false;
};
