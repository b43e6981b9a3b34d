#pragma once

#include <QDialog>

class Ui_WaitingDialog;

// A frameless "Čakajte, prosím..." box that the user cannot dismiss: Escape and close requests are
// ignored, and only its owner ends it with accept().
class WaitingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WaitingDialog(QWidget *parent);
    ~WaitingDialog() override;

public Q_SLOTS:
    // Does nothing: Escape and close requests both end here.
    void reject() override;

private:
    Ui_WaitingDialog *ui;
};
