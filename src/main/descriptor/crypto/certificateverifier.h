#pragma once

#include "descriptor/crypto/cryptostore.h"
#include "descriptor/vexofile.h"
#include "foundation/result.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <memory>
#include <openssl/x509_vfy.h>

// Decides whether the certificate whose key verified a descriptor's signature belongs to an accepted publisher:
// it must chain to the built-in root under the code-signing purpose, name the descriptor's vendor as its only
// common name and satisfy its own publisher-restriction extension, if it carries one.
class CertificateVerifier : public QObject
{
    Q_OBJECT

public:
    explicit CertificateVerifier(QObject *parent = nullptr);
    ~CertificateVerifier() override;

    // Failure: no trust store, or the chain does not verify. Success false: the publisher rules refuse.
    Result<bool> verify(const QSslCertificate &cert, const QList<QSslCertificate> &others, PVexoFile vexo);
    // The chain under the code-signing purpose against the store of the latest verify; crls may be null.
    Result<bool> check(X509 *cert, STACK_OF(X509) * untrusted, STACK_OF(X509_CRL) * crls);
    // Common name and publisher restrictions.
    bool checkKavlo2KeyUsage(const X509 *cert, PVexoFile vexo);

private:
    std::unique_ptr<CryptoStore> m_store;
};
