#pragma once

#include "foundation/result.h"

#include <QString>
#include <openssl/x509_vfy.h>

// Owns the OpenSSL certificate store that a descriptor's signer must chain to: always the built-in root,
// optionally the certificates of a hashed certificate folder and of a CA file.
class CryptoStore
{
public:
    explicit CryptoStore(X509_STORE *store);
    ~CryptoStore();

    CryptoStore(const CryptoStore &) = delete;
    CryptoStore &operator=(const CryptoStore &) = delete;

    // A new store (owned by the caller) with caDir, caFile (each may be empty) and the built-in root.
    static Result<CryptoStore *> load(const QString &caDir, const QString &caFile);

    Result<> loadCaDir(const QString &path);
    Result<> loadCaFile(const QString &path);
    X509_STORE *handle() const { return m_store; }

private:
    X509_STORE *m_store;
};
