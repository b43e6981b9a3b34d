/*
 * Builds the OpenSSL certificate store against which signer chains are checked: an empty store is
 * created and wrapped at once, an optional hashed folder and an optional PEM file are added, and
 * then the built-in root, parsed once per process, is added. The caller owns the returned store,
 * and its destructor frees the OpenSSL store.
 */
#include "descriptor/crypto/cryptostore.h"

#include "builtinroot.h"
#include "descriptor/crypto/certificateutils.h"
#include "descriptor/crypto/failureopenssl.h"

#include <QFile>
#include <memory>

namespace {
// The built-in root, parsed once per process and kept: every descriptor check builds a store with it, and
// OpenSSL 3 makes each certificate parse costly. Stores share it by reference count.
const Result<X509 *> &builtInRoot()
{
    // A function-local static is initialised once even under concurrent calls; a failed parse is
    // kept too, so every later load fails the same way.
    static const Result<X509 *> root
            = kavlo::utils::loadCrt(QString::fromUtf16(kavlo::crypto::builtInRootCertificatePem).toUtf8(), true);
    return root;
}
} // namespace

CryptoStore::CryptoStore(X509_STORE *store) : m_store(store)
{ }

CryptoStore::~CryptoStore()
{
    X509_STORE_free(m_store);
}

Result<CryptoStore *> CryptoStore::load(const QString &caDir, const QString &caFile)
{
    X509_STORE *raw = X509_STORE_new();
    if (!raw)
        return failureOpenSsl<CryptoStore *>(LOC, QStringLiteral("X509_STORE_new"));
    // Wrapped before anything can fail, so each early return below frees the raw store.
    std::unique_ptr<CryptoStore> store(new CryptoStore(raw));

    if (!caDir.isEmpty()) {
        const Result<> r = store->loadCaDir(caDir);
        if (r.isError())
            return failure<CryptoStore *>(LOC, QStringLiteral("loadCaDir"), r);
    }
    if (!caFile.isEmpty()) {
        const Result<> r = store->loadCaFile(caFile);
        if (r.isError())
            return failure<CryptoStore *>(LOC, QStringLiteral("loadCaFile"), r);
    }

    const Result<X509 *> &root = builtInRoot();
    if (root.isError())
        return failure<CryptoStore *>(LOC, QStringLiteral("Failed to load CA"), root);
    // The store takes its own reference.
    X509_STORE_add_cert(store->handle(), root.value);
    // Drops whatever the calls above queued on this thread, so a later failureOpenSsl does not
    // report it as its own.
    ERR_clear_error();
    return success(store.release());
}

Result<> CryptoStore::loadCaFile(const QString &path)
{
    if (path.isEmpty())
        return success();
    X509_LOOKUP *lookup = X509_STORE_add_lookup(m_store, X509_LOOKUP_file());
    if (!lookup)
        return failureOpenSsl(LOC, QStringLiteral("X509_STORE_add_lookup"));
    if (X509_LOOKUP_load_file(lookup, QFile::encodeName(path).constData(), X509_FILETYPE_PEM) == 0)
        return failureOpenSsl(LOC, QStringLiteral("X509_LOOKUP_load_file"));
    return success();
}

Result<> CryptoStore::loadCaDir(const QString &path)
{
    if (path.isEmpty())
        return success();
    // The folder is only recorded here; its certificates are looked up by subject hash during
    // verification, so a wrong folder is not noticed now.
    X509_LOOKUP *lookup = X509_STORE_add_lookup(m_store, X509_LOOKUP_hash_dir());
    if (!lookup)
        return failureOpenSsl(LOC, QStringLiteral("X509_STORE_add_lookup"));
    if (X509_LOOKUP_add_dir(lookup, QFile::encodeName(path).constData(), X509_FILETYPE_PEM) == 0)
        return failureOpenSsl(LOC, QStringLiteral("X509_LOOKUP_add_dir"));
    return success();
}
