#pragma once

#include <QDialog>

class Ui_CancelConfirmationDialog;

// The question before an operation is cancelled. exec() gives 1 for "Áno" (also Return), 0 for "Nie",
// Escape or closing the window.
class CancelConfirmationDialog : public QDialog
{
    Q_OBJECT

public:
    // `message` is plain text and does not wrap.
    CancelConfirmationDialog(const QString &title, const QString &message, QWidget *parent);
    ~CancelConfirmationDialog() override;

private Q_SLOTS:
    void on_btnYes_clicked();
    void on_btnNo_clicked();

private:
    Ui_CancelConfirmationDialog *ui;
};
