/*
 * Always succeeds with an empty list of certificates.
 */
#include "descriptor/crypto/certificatestore.h"

Result<QList<QSslCertificate>> CertificateStore::getCertificates()
{
    return success(QList<QSslCertificate>());
}
