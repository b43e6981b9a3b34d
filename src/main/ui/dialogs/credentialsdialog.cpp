#include "ui/dialogs/credentialsdialog.h"

#include "ui/widgets/fittoscreen.h"
#include "ui_credentialsdialog.h"

#include <QStringDecoder>

namespace {
// The widest a server-chosen text (host, realm) is shown in the message, in pixels.
constexpr int outsideTextWidth = 420;

// HTTP hands the realm over as Latin-1 text; servers send UTF-8 as well. A realm whose bytes are valid UTF-8
// is read as UTF-8, anything else stays as it came.
QString readableRealm(const QString &realm)
{
    bool wide = false;
    for (const QChar c : realm) {
        if (c.unicode() > 0xff)
            return realm;
        wide = wide || c.unicode() > 0x7f;
    }
    if (!wide)
        return realm;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(realm.toLatin1());
    return utf8.hasError() ? realm : decoded;
}
} // namespace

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
    // The server's texts are cut to a width of their own, so that the prompt fits on the screen; the whole
    // message is the tooltip then. One pass over the message: a "%1" or "%2" that the server or its realm
    // sends stays as it is.
    const QFontMetrics metrics = ui->lblMsg->fontMetrics();
    const QString shownRealm = readableRealm(realm);
    const QString shortServer = metrics.elidedText(server, Qt::ElideMiddle, outsideTextWidth);
    const QString shortRealm = metrics.elidedText(shownRealm, Qt::ElideRight, outsideTextWidth);
    const QString whole = realm.isEmpty() ? message.arg(server) : message.arg(server, shownRealm);
    const QString shown = realm.isEmpty() ? message.arg(shortServer) : message.arg(shortServer, shortRealm);
    ui->lblMsg->setText(shown);
    if (shown != whole)
        ui->lblMsg->setToolTip(whole);
    ui->txtUsername->setText(user);
    setFixedSizeOnScreen(this, layout()->sizeHint());
    // Typing goes where it is needed first: the user name, or the password when the name is known.
    if (user.isEmpty())
        ui->txtUsername->setFocus(Qt::OtherFocusReason);
    else
        ui->txtPassword->setFocus(Qt::OtherFocusReason);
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
