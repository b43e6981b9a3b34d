/*
 * Builds the modal error box from a generated form. The constructor fills in the title and text
 * and hides the optional lines and the OK button. exec() fixes the size before showing, and the
 * log button opens the logs dialog over the box.
 */
#include "errordialog.h"

#include "initfocus.h"
#include "logsdialog.h"
#include "ui_errordialog.h"

#include <QLayout>

ErrorDialog::ErrorDialog(const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent), ui(new Ui_ErrorDialog)
{
    ui->setupUi(this);
    const QString shownTitle = title.isEmpty() ? tr("Chyba") : title;
    setWindowTitle(shownTitle);
    ui->lblTitle->setText(shownTitle);
    ui->lblText->setText(text);
    ui->lblInfo->hide();
    ui->lblAdvice->hide();
    ui->lblFooter->hide();
    ui->btnOk->hide();
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnLog, &QPushButton::clicked, this, &ErrorDialog::showLog);
}

ErrorDialog::~ErrorDialog()
{
    delete ui;
}

void ErrorDialog::setInfo(const QString &text)
{
    ui->lblInfo->setText(text);
    // The top margin of 20 separates the line from the text only while it is shown; an empty text
    // hides it and drops the margin.
    ui->lblInfo->setContentsMargins(0, text.isEmpty() ? 0 : 20, 0, 0);
    ui->lblInfo->setVisible(!text.isEmpty());
}

int ErrorDialog::exec()
{
    const QSize hint = layout()->sizeHint();
    // The layout's natural height with a width of at least 500 pixels: a hint of 320 by 180 gives
    // a fixed 500 by 180. Computed here, so a line set by setInfo before exec() is counted.
    setFixedSize(qMax(hint.width(), 500), hint.height());
    initFocus(this);
    return QDialog::exec();
}

void ErrorDialog::showLog()
{
    LogsDialog dialog(this);
    dialog.exec();
}
