#pragma once

#include <QDialog>

class Ui_CredentialsDialog;

// Asks for a user name and a password that a proxy or a server demands. The values are kept only when the
// user confirms; the dialog logs nothing and shows the password nowhere.
class CredentialsDialog : public QDialog
{
    Q_OBJECT

public:
    // `server` is the text naming who asks (a proxy's "host:port", a server's host); an empty `realm` leaves
    // the quoted realm out of the message, a realm that is UTF-8 read as Latin-1 is shown decoded, and long
    // texts are cut (the whole message is the tooltip). `user` prefills the user name; the focus is on the
    // user name, or on the password when the name is known.
    CredentialsDialog(const QString &server, const QString &realm, bool isProxy, const QString &user, QWidget *parent);
    ~CredentialsDialog() override;

    // Both empty unless the dialog was confirmed.
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }

private Q_SLOTS:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();

private:
    Ui_CredentialsDialog *ui;
    QString m_username;
    QString m_password;
};
