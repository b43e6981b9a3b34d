#pragma once

#include "launch/launchcontroller.h"

#include <QDialog>

class Ui_UpdateConfirmationDialog;

// Offers a newer version of the launcher itself: its name, location, the installed and the new version and
// a link to the release notes. exec() is 1 for "Aktualizovať", 0 for every other way of closing.
class UpdateConfirmationDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateConfirmationDialog(const LaunchController::ProductInfo &productInfo, QWidget *parent);
    ~UpdateConfirmationDialog() override;

private Q_SLOTS:
    void on_btnUpdateNow_clicked();
    void on_btnUpdateLater_clicked();
    void on_lblLocation_linkActivated(const QString &link);
    void on_lblReleaseNotes_linkActivated(const QString &link);

private:
    Ui_UpdateConfirmationDialog *ui;
};
