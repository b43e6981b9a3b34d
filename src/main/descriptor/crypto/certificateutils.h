#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QSslCertificate>
#include <openssl/x509_vfy.h>

// OpenSSL certificate helpers. Returned X509 and X509_CRL objects belong to the caller.
namespace kavlo::utils {
// The first certificate of PEM text, or a DER certificate.
Result<X509 *> loadCrt(const QByteArray &bytes, bool pem);
Result<X509_CRL *> loadCrl(const QByteArray &bytes, bool pem);
// A null certificate gives a null QSslCertificate; cert stays the caller's.
Result<QSslCertificate> toQCertificate(X509 *cert);
// Logs the chain of a finished verification, leaf first, marking the certificates that came from the
// untrusted list.
void printCertificateChain(X509_STORE_CTX *ctx);
} // namespace kavlo::utils
