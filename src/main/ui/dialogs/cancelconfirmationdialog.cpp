/*
 * Asks a yes/no question with the given title and message. Yes accepts, No rejects, and the size
 * is fixed once in the constructor.
 */
#include "ui/dialogs/cancelconfirmationdialog.h"

#include "ui/widgets/initfocus.h"
#include "ui_cancelconfirmationdialog.h"

CancelConfirmationDialog::CancelConfirmationDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent), ui(new Ui_CancelConfirmationDialog)
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->lblMsg->setText(message);
    const QSize hint = layout()->sizeHint();
    // The hint sets the height; the width is at least 500 px, so a hint of 360x150 gives 500x150.
    setFixedSize(qMax(hint.width(), 500), hint.height());
    initFocus(this);
}

CancelConfirmationDialog::~CancelConfirmationDialog()
{
    delete ui;
}

void CancelConfirmationDialog::on_btnYes_clicked()
{
    accept();
}

void CancelConfirmationDialog::on_btnNo_clicked()
{
    reject();
}
