/*
 * Shows two labelled progress bars and turns every way of cancelling into one state. Escape,
 * closing the window and a left click on the cancel label (through eventFilter) all reach reject.
 * reject may ask for confirmation first, then freezes the display and emits rejected while the
 * dialog stays open.
 */
#include "progressdialog.h"

#include "ui_progressdialog.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

namespace {
void setBar(QProgressBar *bar, int pct)
{
    // -1 gives range 0..0, which shows the busy indicator; 150 is shown as 100; -2 changes
    // nothing.
    if (pct == -1) {
        bar->setRange(0, 0);
        bar->setValue(0);
    } else if (pct >= 0) {
        bar->setRange(0, 100);
        bar->setValue(qMin(pct, 100));
    }
}
} // namespace

ProgressDialog::ProgressDialog(QWidget *parent) : QDialog(parent), ui(new Ui_ProgressDialog)
{
    ui->setupUi(this);
    ui->overallProgress->setRange(0, 100);
    ui->currentProgress->setRange(0, 100);
    ui->lblCancel->installEventFilter(this);
}

ProgressDialog::~ProgressDialog()
{
    // Removed before ui is freed, so an event that reaches the label afterwards cannot make
    // eventFilter read the deleted ui.
    ui->lblCancel->removeEventFilter(this);
    delete ui;
}

void ProgressDialog::setProgress(bool overall, const QString &text, int pct)
{
    // Keeps late progress reports from overwriting the cancelling text.
    if (m_cancelled)
        return;
    if (!text.isNull())
        (overall ? ui->mainText : ui->subText)->setText(text);
    setBar(overall ? ui->overallProgress : ui->currentProgress, pct);
}

void ProgressDialog::setCancelConfirmationMessage(const QString &message)
{
    m_cancelConfirmationMessage = message;
}

void ProgressDialog::reject()
{
    // m_confirming stops a second cancel while the question is open, since exec runs a nested
    // event loop.
    if (m_cancelled || m_confirming)
        return;
    if (!m_cancelConfirmationMessage.isEmpty() && !confirmCancel())
        return;
    m_cancelled = true;
    ui->mainText->setText(tr("Prebieha rušenie operácie..."));
    ui->subText->clear();
    setBar(ui->overallProgress, -1);
    setBar(ui->currentProgress, -1);
    ui->lblCancel->setEnabled(false);
    // The dialog stays open until the operation has actually stopped.
    Q_EMIT rejected();
}

bool ProgressDialog::confirmCancel()
{
    m_confirming = true;
    QMessageBox box(QMessageBox::Question, windowTitle(), m_cancelConfirmationMessage,
            QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(tr("Áno"));
    box.button(QMessageBox::No)->setText(tr("Nie"));
    box.setDefaultButton(QMessageBox::No);
    const bool confirmed = box.exec() == QMessageBox::Yes;
    m_confirming = false;
    return confirmed;
}

bool ProgressDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the enabled label cancels; the event is consumed so nothing
    // else handles it.
    if (watched == ui->lblCancel && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && ui->lblCancel->isEnabled()) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
