/*
 * Modal login prompt for a server or proxy: the constructor picks one of four translated messages
 * by proxy flag and by whether a realm is given, and pre-fills the user name. OK stores the
 * entered user name and password before accepting, so username and password are only set after an
 * accepted dialog.
 */
#include "credentialsdialog.h"

#include "initfocus.h"
#include "ui_credentialsdialog.h"

CredentialsDialog::CredentialsDialog(
        const QString &server, const QString &realm, bool isProxy, const QString &user, QWidget *parent)
    : QDialog(parent), ui(new Ui_CredentialsDialog)
{
    ui->setupUi(this);
    QString message;
    if (isProxy) {
        message = realm.isEmpty() ? tr("Proxy server %1 požaduje zadanie vášho\nprihlasovacieho mena a hesla.")
                                  : tr("Proxy server %1 požaduje zadanie vášho\nprihlasovacieho mena a hesla pre "
                                       "\"%2\".");
    } else {
        message = realm.isEmpty() ? tr("Server %1 požaduje zadanie vášho\nprihlasovacieho mena a hesla.")
                                  : tr("Server %1 požaduje zadanie vášho\nprihlasovacieho mena a hesla pre \"%2\".");
    }
    // One pass over the message: a "%1" or "%2" that the server or its realm sends stays as it is.
    message = realm.isEmpty() ? message.arg(server) : message.arg(server, realm);
    ui->lblMsg->setText(message);
    ui->txtUsername->setText(user);
    // Sized after the message is set, so the fixed size fits that text and the dialog cannot be
    // resized.
    setFixedSize(layout()->sizeHint());
    initFocus(this);
}

CredentialsDialog::~CredentialsDialog()
{
    delete ui;
}

void CredentialsDialog::on_btnOk_clicked()
{
    m_username = ui->txtUsername->text();
    m_password = ui->txtPassword->text();
    accept();
}

void CredentialsDialog::on_btnCancel_clicked()
{
    reject();
}
