/*
 * Fills the text box once, at construction, with the logger's messages; later lines do not appear.
 */
#include "logsdialog.h"

#include "logger.h"
#include "ui_logsdialog.h"

LogsDialog::LogsDialog(QWidget *parent) : QDialog(parent), ui(new Ui_LogsDialog)
{
    ui->setupUi(this);
    ui->txtLog->setPlainText(Logger::getMessages());
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

LogsDialog::~LogsDialog()
{
    // The form is held through a raw pointer, so the dialog deletes it here.
    delete ui;
}
