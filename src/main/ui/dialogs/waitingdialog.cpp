#include "ui/dialogs/waitingdialog.h"

#include "ui_waitingdialog.h"

WaitingDialog::WaitingDialog(QWidget *parent) : QDialog(parent), ui(new Ui_WaitingDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("border: 1px solid #c3c3c3;"));
    // The label would otherwise draw the inherited border around its text.
    ui->label->setStyleSheet(QStringLiteral("border: none"));
    setFixedSize(layout()->sizeHint());
}

WaitingDialog::~WaitingDialog()
{
    delete ui;
}

void WaitingDialog::reject()
{ }
