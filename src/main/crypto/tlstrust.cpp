#include "tlstrust.h"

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

// Parsed once: every HTTPS request to a loopback address of a test build takes them.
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
    if (roots().isEmpty())
        return;
    g_applied = true;
    for (const QSslCertificate &root : roots())
        qInfo().noquote() << "HTTPS to loopback addresses trusts the built-in test root" << root.subjectDisplayName();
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
