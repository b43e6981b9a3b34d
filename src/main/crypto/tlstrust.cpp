#include "tlstrust.h"

#include "extratlsroots.h"

#include <QDebug>
#include <QSslConfiguration>

QList<QSslCertificate> TlsTrust::builtInRoots()
{
    return QSslCertificate::fromData(QByteArray(kavlo::crypto::extraTlsRootsPem), QSsl::Pem);
}

void TlsTrust::apply()
{
    const QList<QSslCertificate> roots = builtInRoots();
    if (roots.isEmpty())
        return;
    // Setting authorities ends Qt's loading of the system's on demand, so they are listed here as well.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + roots);
    QSslConfiguration::setDefaultConfiguration(configuration);
    for (const QSslCertificate &root : roots)
        qInfo().noquote() << "HTTPS trusts the built-in test root" << root.subjectDisplayName();
}
