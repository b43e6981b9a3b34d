/*
 * Builds the modal information box entirely in its constructor. The title defaults to "Chyba", an
 * empty informative line is hidden, the developer message is logged at once, and the log button is
 * shown only when such a message came with the box. The size is fixed at construction, at least
 * 500 px wide.
 */
#include "ui/dialogs/infodialog.h"

#include "ui/dialogs/devmessage.h"
#include "ui/dialogs/logsdialog.h"
#include "ui/widgets/initfocus.h"
#include "ui_infodialog.h"

InfoDialog::InfoDialog(const QString &title, const UserMessage &text, const UserMessage &informative,
        const QString &devMsg, QWidget *parent)
    : QDialog(parent), ui(new Ui_InfoDialog)
{
    ui->setupUi(this);
    ui->lblTitle->setText(title.isEmpty() ? tr("Chyba") : title);
    setWindowTitle(ui->lblTitle->text());

    ui->lblText->setText(text.toString());
    ui->lblInformativeText->setText(informative.toString());
    ui->lblInformativeText->setVisible(!informative.toString().isEmpty());

    logDevMessage(devMsg);
    // The log button follows the developer message, not the informative line.
    ui->btnLog->setVisible(!devMsg.isEmpty());

    const QSize hint = layout()->sizeHint();
    setFixedSize(qMax(hint.width(), 500), hint.height());
    initFocus(this);
}

InfoDialog::~InfoDialog()
{
    delete ui;
}

void InfoDialog::on_btnCancel_clicked()
{
    reject();
}

void InfoDialog::on_btnLog_clicked()
{
    LogsDialog logs(this);
    logs.exec();
}
