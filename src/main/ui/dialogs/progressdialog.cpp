/*
 * Drives a two-bar progress window: setBar maps a percentage onto one bar, setProgress feeds the
 * headline or the detail line, and reject() turns a cancel request into an optional question
 * followed by a cancelling state that never ends. m_cancelling gates later progress updates, so
 * work that still reports after the cancel cannot overwrite the cancelling text.
 */
#include "ui/dialogs/progressdialog.h"

#include "ui/dialogs/cancelconfirmationdialog.h"
#include "ui/widgets/initfocus.h"
#include "ui_progressdialog.h"

#include <QScopedValueRollback>

namespace {
void setBar(QProgressBar *bar, int pct)
{
    // -1 gives the range 0..0, which QProgressBar draws as a busy indicator; values below -1 match
    // neither branch.
    if (pct == -1) {
        bar->setRange(0, 0);
        bar->setValue(0);
    } else if (pct >= 0) {
        bar->setRange(0, 100);
        // Above 100 lies outside the range: QProgressBar keeps its value.
        bar->setValue(pct);
    }
}
} // namespace

ProgressDialog::ProgressDialog(QWidget *parent) : QDialog(parent), ui(new Ui_ProgressDialog)
{
    ui->setupUi(this);
    ui->overallProgress->setRange(0, 100);
    ui->currentProgress->setRange(0, 100);
    ui->subText->clear();
    const QSize hint = layout()->sizeHint();
    setFixedSize(qMax(hint.width(), 930), hint.height());
    initFocus(this);
}

ProgressDialog::~ProgressDialog()
{
    delete ui;
}

void ProgressDialog::setTitle(const QString &title)
{
    ui->lblTitle->setText(title);
}

void ProgressDialog::setCancelConfirmationMessage(const QString &message)
{
    m_cancelConfirmationMessage = message;
}

void ProgressDialog::setProgress(bool overall, const QString &text, int pct)
{
    if (m_cancelling)
        return;
    if (!text.isNull())
        (overall ? ui->mainText : ui->subText)->setText(text);
    setBar(overall ? ui->overallProgress : ui->currentProgress, pct);
}

void ProgressDialog::reject()
{
    if (m_asking)
        return;
    if (!m_cancelConfirmationMessage.isEmpty()) {
        // Rolled back when the question closes, whichever way it closes, so a later cancel can ask
        // again.
        const QScopedValueRollback asking(m_asking, true);
        CancelConfirmationDialog question(tr("Aktualizácia aplikácie Kavlo 2"), m_cancelConfirmationMessage, this);
        // Declining the question leaves the dialog working as before.
        if (question.exec() != QDialog::Accepted)
            return;
    }
    m_cancelling = true;
    ui->mainText->setText(tr("Prebieha rušenie operácie..."));
    ui->subText->clear();
    setBar(ui->overallProgress, -1);
    setBar(ui->currentProgress, -1);
    // Not hidden and no result: the owner hides the dialog once the work has stopped.
    Q_EMIT rejected();
}

void ProgressDialog::on_lblCancel_clicked()
{
    reject();
}
