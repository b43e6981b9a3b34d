/*
 * Converts between raw certificate or CRL bytes, OpenSSL objects and QSslCertificate, and logs
 * verification chains. The loaders read through a MemoryBio, pick the PEM or DER reader by flag,
 * and return an OpenSSL failure naming the format when nothing parses.
 */
#include "descriptor/crypto/certificateutils.h"

#include "descriptor/crypto/failureopenssl.h"

#include <QDebug>
#include <openssl/pem.h>

namespace kavlo::utils {

namespace {
QString formatName(bool pem)
{
    return pem ? QStringLiteral("PEM") : QStringLiteral("DER");
}
} // namespace

Result<X509 *> loadCrt(const QByteArray &bytes, bool pem)
{
    MemoryBio bio(bytes);
    X509 *cert = nullptr;
    // A bio without a handle leaves the pointer null and ends in the same failure as unparsable
    // bytes.
    if (bio.handle())
        cert = pem ? PEM_read_bio_X509(bio.handle(), nullptr, nullptr, nullptr) : d2i_X509_bio(bio.handle(), nullptr);
    if (!cert)
        return failureOpenSsl<X509 *>(
                LOC, QStringLiteral("Failed to parse certificate from %1 format.").arg(formatName(pem)));
    return success(cert);
}

Result<X509_CRL *> loadCrl(const QByteArray &bytes, bool pem)
{
    MemoryBio bio(bytes);
    X509_CRL *crl = nullptr;
    if (bio.handle())
        crl = pem ? PEM_read_bio_X509_CRL(bio.handle(), nullptr, nullptr, nullptr)
                  : d2i_X509_CRL_bio(bio.handle(), nullptr);
    if (!crl)
        return failureOpenSsl<X509_CRL *>(
                LOC, QStringLiteral("Failed to parse CRL from %1 format.").arg(formatName(pem)));
    return success(crl);
}

Result<QSslCertificate> toQCertificate(X509 *cert)
{
    if (!cert)
        return success(QSslCertificate(QByteArray()));
    unsigned char *buffer = nullptr;
    // With a null buffer pointer, i2d_X509 allocates the DER buffer itself; it is freed only after
    // QSslCertificate has read from it.
    const int length = i2d_X509(cert, &buffer);
    if (length < 0)
        return failureOpenSsl<QSslCertificate>(LOC, QStringLiteral("Failed to encode certificate to DER format."));
    const QSslCertificate result(QByteArray(reinterpret_cast<const char *>(buffer), length), QSsl::Der);
    OPENSSL_free(buffer);
    if (result.isNull())
        return failure<QSslCertificate>(LOC, QStringLiteral("Failed to construct QCslCertificate"));
    return success(result);
}

void printCertificateChain(X509_STORE_CTX *ctx)
{
    // get1 returns a new reference to the chain, released together with its certificates by
    // sk_X509_pop_free at the end.
    STACK_OF(X509) *chain = X509_STORE_CTX_get1_chain(ctx);
    // Chain entries below this count were taken from the untrusted list, so those indices are the
    // ones marked.
    const int untrusted = X509_STORE_CTX_get_num_untrusted(ctx);
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        const Result<QSslCertificate> cert = toQCertificate(sk_X509_value(chain, i));
        // A certificate that does not convert logs a bare "Error" and the loop goes on with the
        // next one.
        if (cert.isError()) {
            qWarning() << "Error";
            continue;
        }
        qWarning().nospace() << cert.value.subjectDisplayName() << (i < untrusted ? " (untrusted)" : "");
    }
    sk_X509_pop_free(chain, X509_free);
}

} // namespace kavlo::utils
