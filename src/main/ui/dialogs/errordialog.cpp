/*
 * Builds the modal error box. The constructor colours the labels, hides the three optional lines
 * by giving them empty text, and adds the accept button only when it has a caption. The setters
 * change one line and its spacer each. exec fixes the size just before the box runs, so the
 * setters must be called before exec for their lines to be measured.
 */
#include "ui/dialogs/errordialog.h"

#include "ui/dialogs/devmessage.h"
#include "ui/dialogs/logsdialog.h"
#include "ui/widgets/initfocus.h"
#include "ui_errordialog.h"

namespace {
constexpr int boxMinimumWidth = 500;
constexpr int lineGap = 20;
} // namespace

ErrorDialog::ErrorDialog(const QString &title, const QString &text, const QString &acceptText, QWidget *parent)
    : QDialog(parent), ui(new Ui_ErrorDialog)
{
    ui->setupUi(this);
    ui->lblTitle->setText(title.isEmpty() ? tr("Chyba") : title);
    setWindowTitle(ui->lblTitle->text());

    ui->lblText->setText(text);
    ui->lblText->setStyleSheet(QStringLiteral("color:#d0190f; font-weight: 600; font-size: 18px;"));
    ui->lblInformativeText->setStyleSheet(QStringLiteral("color:#d0190f; font-style: italic;"));
    ui->lblAdvice->setStyleSheet(QStringLiteral("color:#d0190f; font-weight: 600;"));
    ui->lblFooter->setStyleSheet(QStringLiteral("color:#d0190f; font-style: italic;"));
    // With empty text each optional label is hidden and its spacer shrinks to 0, so a box without
    // these lines has no gaps.
    setInfo(QString());
    setAdvice(QString());
    setFooter(QString());

    if (acceptText.isEmpty()) {
        ui->btnOk->hide();
    } else {
        ui->btnOk->setText(acceptText);
        // Making the accept button the default lets Return trigger it instead of cancel.
        ui->btnCancel->setDefault(false);
        ui->btnOk->setDefault(true);
    }
}

ErrorDialog::ErrorDialog(const QString &title, const QString &text, QWidget *parent)
    : ErrorDialog(title, text, QString(), parent)
{ }

ErrorDialog::~ErrorDialog()
{
    delete ui;
}

void ErrorDialog::setInfo(const QString &text)
{
    setLine(ui->lblInformativeText, ui->spacerInformativeText, text);
}

void ErrorDialog::setAdvice(const QString &text)
{
    setLine(ui->lblAdvice, ui->spacerAdvice, text);
}

void ErrorDialog::setFooter(const QString &text)
{
    setLine(ui->lblFooter, ui->spacerFooter, text);
}

void ErrorDialog::setDevMsg(const QString &devMessage)
{
    logDevMessage(devMessage);
}

void ErrorDialog::setLine(QLabel *label, QSpacerItem *gap, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
    // The spacer before a line is 20 px high while the line has text and 0 px otherwise.
    gap->changeSize(0, text.isEmpty() ? 0 : lineGap, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The panels' size hints are cached by the layouts around them until told otherwise.
    ui->verticalLayout->invalidate();
    // Both panels must recompute their size hints for the size that exec fixes to include the
    // change.
    ui->frame->updateGeometry();
    ui->verticalWidget->updateGeometry();
}

int ErrorDialog::exec()
{
    const QSize hint = layout()->sizeHint();
    // A hint of 420x300 becomes a fixed 500x300; the box is not resized again while it runs.
    setFixedSize(qMax(hint.width(), boxMinimumWidth), hint.height());
    initFocus(this);
    // Only btnOk accepts and gives 1; cancel and closing the window give 0.
    return QDialog::exec();
}

void ErrorDialog::on_btnLog_clicked()
{
    LogsDialog logs(this);
    logs.exec();
}

void ErrorDialog::on_btnCancel_clicked()
{
    reject();
}

void ErrorDialog::on_btnOk_clicked()
{
    accept();
}
