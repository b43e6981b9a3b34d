/*
 * Shows Logger::getMessages() in a text view, copies the whole text to the clipboard on request
 * and closes by rejecting.
 */
#include "ui/dialogs/logsdialog.h"

#include "foundation/logger.h"
#include "ui/widgets/initfocus.h"
#include "ui_logsdialog.h"

#include <QClipboard>
#include <QGuiApplication>

LogsDialog::LogsDialog(QWidget *parent) : QDialog(parent), ui(new Ui_LogsDialog)
{
    ui->setupUi(this);
    ui->txtLog->setPlainText(Logger::getMessages());
    const QSize hint = layout()->sizeHint();
    // Never smaller than 730 by 500: a layout hint of 800x400 gives 800x500.
    setFixedSize(qMax(hint.width(), 730), qMax(hint.height(), 500));
    initFocus(this);
}

LogsDialog::~LogsDialog()
{
    delete ui;
}

void LogsDialog::on_btnCopy_clicked()
{
    QGuiApplication::clipboard()->setText(ui->txtLog->toPlainText(), QClipboard::Clipboard);
}

void LogsDialog::on_btnCancel_clicked()
{
    reject();
}
