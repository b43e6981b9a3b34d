#pragma once

#include "launch/launchcontroller.h"

#include <QDialog>

class Ui_LaunchConfirmationDialog;

// The launch offer: one radio button per launch candidate, the buttons that fit the selected candidate
// (run, run offline, install and run, cancel), a box to remember the answer and, on request, a details page
// per candidate with its products. When a candidate's remembered answer fits its state, the dialog decides
// during construction and exec() returns 1 without showing anything; the deciding candidate is then the
// selected one.
class LaunchConfirmationDialog : public QDialog
{
    Q_OBJECT

public:
    LaunchConfirmationDialog(const QList<LaunchController::LaunchInfo> &launchInfos, QWidget *parent);
    ~LaunchConfirmationDialog() override;

    // Meaningful after exec() returned 1; the caller answers Cancel with Ask after any other result.
    LaunchController::ConfirmationResponse result() const { return response; }
    LaunchController::AutoConfirmation autoConfirmation() const { return rememberedChoice; }
    LaunchController::LaunchInfo selectedLaunchInfo() const { return selected; }
    // True when a remembered choice decided during construction: exec() then shows nothing.
    bool isDecided() const { return autoConfirmed; }

public Q_SLOTS:
    // 1 at once when the dialog decided by itself; otherwise modal: 1 after run, run offline or install and
    // run, 0 after cancel, Escape or closing the window.
    int exec() override;

private Q_SLOTS:
    void on_toggleDetails_linkActivated(const QString &link);
    void on_btnInstallAndRun_clicked();
    void on_btnRunOffline_clicked();
    void on_btnRun_clicked();
    void on_btnCancel_clicked();
    void on_btnLog_clicked();

private:
    // Builds the details page of one candidate; returns the last widget it put into the focus chain after
    // `previous` (`previous` itself when it put none).
    QWidget *addProductsPage(const LaunchController::LaunchInfo &launchInfo, QWidget *previous);
    // Buttons, remember box, message panel and size, from the selected candidate.
    void updateUi();
    void select(int index, bool checked);

    Ui_LaunchConfirmationDialog *ui;
    QList<LaunchController::LaunchInfo> launchInfos;
    LaunchController::ConfirmationResponse response = LaunchController::ConfirmationResponse::Cancel;
    LaunchController::AutoConfirmation rememberedChoice = LaunchController::AutoConfirmation::Ask;
    LaunchController::LaunchInfo selected;
    bool autoConfirmed = false;
};
