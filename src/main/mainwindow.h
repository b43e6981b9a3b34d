#pragma once

#include "kavloexitcode.h"
#include "launchcontroller.h"
#include "usermessage.h"

#include <QFrame>

class Ui_MainWindow;
class ProgressDialog;
class WaitingDialog;

// The splash window that drives one launch of products: it owns the launch controller, shows the offer,
// the progress, the information and error boxes, and ends the event loop with the launcher's exit code. The
// window itself is never shown; its dialogs are all the user sees.
class MainWindow : public QFrame
{
    Q_OBJECT

public:
    MainWindow(bool quiet, bool exitOnFinish, QWidget *parent);
    ~MainWindow() override;

    // The window most recently constructed, or null.
    static MainWindow *instance() { return m_instance; }

    // Starts the launch of `uris` with the application arguments `args`; returns at once.
    void launch(const QStringList &uris, const QStringList &args);

    // Nobody can answer a dialog (the offscreen platform): an offer that would have to ask is cancelled, and
    // the information and error boxes are written to the log instead of shown. Off by default.
    void setUnattended(bool unattended) { m_unattended = unattended; }

private Q_SLOTS:
    void onCtrlConfirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos);
    void onCtrlLaunched();
    void onCtrlFinished(KavloExitCode reported, int appExitCode, const QString &devMessage, const QString &userTitle,
            const UserMessage &userMessage);
    void onCtrlProgress(bool overall, const QString &text, int pct);

private:
    static MainWindow *m_instance;

    Ui_MainWindow *ui;
    ProgressDialog *progressDialog = nullptr;
    WaitingDialog *waitingDialog = nullptr;
    LaunchController *launchController = nullptr;
    // Kept for the update check, which runs in the same window.
    bool quiet;
    bool exitOnFinish;
    bool retryAllowed = true;
    bool m_unattended = false;
};
