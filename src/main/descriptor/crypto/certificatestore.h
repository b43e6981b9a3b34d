#pragma once

#include "foundation/result.h"

#include <QList>
#include <QSslCertificate>

// Certificates of the operating system's own store; this platform contributes none.
class CertificateStore
{
public:
    CertificateStore() = default;

    Result<QList<QSslCertificate>> getCertificates();
};
