#include "descriptor/crypto/tlstrust.h"

#include "extratlsroots.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <atomic>

namespace {
// Set once by apply(), before the first download; read by the download thread.
std::atomic<bool> g_applied = false;

// Parsed on first use, on the download thread: reading a certificate starts Qt's TLS back end, which the first
// HTTPS request needs anyway, while the GUI thread builds its windows meanwhile.
const QList<QSslCertificate> &roots()
{
    static const QList<QSslCertificate> parsed = TlsTrust::builtInRoots();
    return parsed;
}
} // namespace

QList<QSslCertificate> TlsTrust::builtInRoots()
{
    return QSslCertificate::fromData(QByteArray(kavlo::crypto::extraTlsRootsPem), QSsl::Pem);
}

void TlsTrust::apply()
{
    if (sizeof(kavlo::crypto::extraTlsRootsPem) <= 1)
        return;
    g_applied = true;
    qInfo() << "HTTPS to loopback addresses trusts the built-in test root";
}

void TlsTrust::prepare(QNetworkRequest &request)
{
    if (!g_applied || request.url().scheme() != QLatin1String("https"))
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // A request copied from one to a loopback address (a redirect) gets the default back for any other host.
    if (isLoopback(request.url()))
        configuration.setCaCertificates(roots());
    request.setSslConfiguration(configuration);
}

bool TlsTrust::isLoopback(const QUrl &url)
{
    QHostAddress address;
    return address.setAddress(url.host()) && address.isLoopback();
}
