#include "descriptor/crypto/certificateverifier.h"

#include "descriptor/crypto/certificateutils.h"
#include "descriptor/crypto/failureopenssl.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace {

// Object identifiers of the publisher-restriction extension and of its fields, created once per process.
ASN1_OBJECT *makeObject(const char *numeric)
{
    ASN1_OBJECT *object = OBJ_txt2obj(numeric, 1);
    ERR_clear_error();
    return object;
}

const ASN1_OBJECT *oidKavlo2KeyUsage()
{
    static ASN1_OBJECT *const object = makeObject("1.3.158.90000001.65.3019.2.1");
    return object;
}

const ASN1_OBJECT *oidVexoId()
{
    static ASN1_OBJECT *const object = makeObject("1.3.158.90000001.65.3019.2.1.2");
    return object;
}

const ASN1_OBJECT *oidVexoVersion()
{
    static ASN1_OBJECT *const object = makeObject("1.3.158.90000001.65.3019.2.1.3");
    return object;
}

const ASN1_OBJECT *oidVexoName()
{
    static ASN1_OBJECT *const object = makeObject("1.3.158.90000001.65.3019.2.1.5");
    return object;
}

const ASN1_OBJECT *oidVexoUrl()
{
    static ASN1_OBJECT *const object = makeObject("1.3.158.90000001.65.3019.2.1.6");
    return object;
}

// Called by OpenSSL for every certificate of the chain; ca is non-zero above the leaf.
int check_code_sign(const X509_PURPOSE *, const X509 *cert, int ca)
{
    if (!cert)
        return 0;
    X509 *x = const_cast<X509 *>(cert); // the getters only fill OpenSSL's extension cache
    // Without the extension OpenSSL reports every usage as allowed, so its presence decides first.
    const bool hasExtendedKeyUsage = (X509_get_extension_flags(x) & EXFLAG_XKUSAGE) != 0;
    if (!hasExtendedKeyUsage)
        return ca ? 1 : 0;
    return (X509_get_extended_key_usage(x) & (XKU_CODE_SIGN | XKU_ANYEKU)) ? 1 : 0;
}

// The code-signing purpose, registered once per process; -1 when registration failed.
int x509_purpose_code_sign()
{
    static const int id = [] {
        const int newId = X509_PURPOSE_get_count() + 1;
        if (X509_PURPOSE_add(newId, X509_TRUST_OBJECT_SIGN, 0, check_code_sign, "Code signing", "codesign", nullptr)
                != 1) {
            qWarning().noquote() << failureOpenSsl(LOC, QStringLiteral("X509_PURPOSE_add")).trace();
            return -1;
        }
        return newId;
    }();
    return id;
}

struct SequenceDeleter
{
    void operator()(STACK_OF(ASN1_TYPE) * s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using SequencePtr = std::unique_ptr<STACK_OF(ASN1_TYPE), SequenceDeleter>;

SequencePtr decodeSequence(const unsigned char *data, long length)
{
    const unsigned char *p = data;
    SequencePtr result(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
    // Trailing bytes after the sequence make the content undecodable as a whole.
    if (result && p != data + length)
        result.reset();
    return result;
}

// The patterns of one field. Every element must be exactly SEQUENCE { OBJECT IDENTIFIER, character string }:
// ok turns false at any other shape, whatever field it might have meant, since skipping it would read as "no
// restriction". A well-formed element of an unknown field is ignored.
QList<QString> getKavlo2KeyUsageValues(STACK_OF(ASN1_TYPE) * elements, const ASN1_OBJECT *field, bool *ok)
{
    const unsigned long stringTypes = B_ASN1_DIRECTORYSTRING | B_ASN1_IA5STRING | B_ASN1_VISIBLESTRING
            | B_ASN1_NUMERICSTRING | B_ASN1_GENERALSTRING;
    QList<QString> patterns;
    for (int i = 0; i < sk_ASN1_TYPE_num(elements); ++i) {
        const ASN1_TYPE *element = sk_ASN1_TYPE_value(elements, i);
        if (ASN1_TYPE_get(element) != V_ASN1_SEQUENCE) {
            *ok = false;
            continue;
        }
        const ASN1_STRING *encoded = element->value.sequence;
        const SequencePtr items = decodeSequence(ASN1_STRING_get0_data(encoded), ASN1_STRING_length(encoded));
        ERR_clear_error();
        if (!items || sk_ASN1_TYPE_num(items.get()) != 2) {
            *ok = false;
            continue;
        }
        const ASN1_TYPE *name = sk_ASN1_TYPE_value(items.get(), 0);
        const ASN1_TYPE *value = sk_ASN1_TYPE_value(items.get(), 1);
        if (ASN1_TYPE_get(name) != V_ASN1_OBJECT || !(ASN1_tag2bit(ASN1_TYPE_get(value)) & stringTypes)) {
            *ok = false;
            continue;
        }
        if (OBJ_cmp(name->value.object, field) != 0)
            continue;
        // A pattern that does not convert must not turn into "match all".
        unsigned char *utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value->value.asn1_string);
        if (length < 0) {
            OPENSSL_free(utf8);
            ERR_clear_error();
            *ok = false;
            continue;
        }
        patterns.append(QString::fromUtf8(reinterpret_cast<const char *>(utf8), length));
        OPENSSL_free(utf8);
    }
    return patterns;
}

// True when the list is empty or one valid pattern is found anywhere in the value.
bool checkValue(const QString &value, const QList<QString> &patterns, bool caseInsensitive)
{
    if (patterns.isEmpty())
        return true;
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    for (const QString &pattern : patterns) {
        // An invalid pattern is passed over.
        const QRegularExpression expression(pattern, options);
        if (!expression.isValid())
            continue;
        if (expression.match(value).hasMatch())
            return true;
    }
    return false;
}

// An OpenSSL copy of the certificate, parsed from its DER form (Qt's native handle is an X509 only with Qt's OpenSSL
// backend), with a reference of the caller's own; null when it does not convert. Remembered for the few
// certificates that sign descriptors: with OpenSSL 3 each parse is costly, and every descriptor of a publisher
// carries the same ones. Keyed by the exact bytes, so the answer is the one a fresh parse would give.
X509 *toX509(const QSslCertificate &certificate)
{
    static QMutex mutex;
    // Owns its certificates, so they go with the table at exit.
    static QHash<QByteArray, std::shared_ptr<X509>> parsed;
    const QByteArray der = certificate.toDer();
    const QMutexLocker locker(&mutex);
    X509 *x = parsed.value(der).get();
    if (!x) {
        const Result<X509 *> loaded = kavlo::utils::loadCrt(der, false);
        ERR_clear_error();
        if (loaded.isError())
            return nullptr;
        if (parsed.size() >= 64)
            parsed.clear();
        x = loaded.value;
        parsed.insert(der, std::shared_ptr<X509>(x, X509_free));
    }
    return X509_up_ref(x) == 1 ? x : nullptr;
}

struct X509Deleter
{
    void operator()(X509 *x) const { X509_free(x); }
};

struct StackDeleter
{
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

} // namespace

CertificateVerifier::CertificateVerifier(QObject *parent) : QObject(parent)
{ }

CertificateVerifier::~CertificateVerifier() = default;

Result<bool> CertificateVerifier::verify(
        const QSslCertificate &cert, const QList<QSslCertificate> &others, PVexoFile vexo)
{
    const Result<CryptoStore *> store = CryptoStore::load(QString(), QString());
    if (store.isError())
        return failure<bool>(LOC, QString(), store);
    m_store.reset(store.value);

    std::unique_ptr<STACK_OF(X509), StackDeleter> untrusted(sk_X509_new_null());
    if (!untrusted)
        return failureOpenSsl<bool>(LOC, QStringLiteral("sk_X509_new_null"));
    for (const QSslCertificate &other : others) {
        X509 *x = toX509(other);
        if (x && !sk_X509_push(untrusted.get(), x))
            X509_free(x);
    }
    ERR_clear_error();

    const std::unique_ptr<X509, X509Deleter> leaf(toX509(cert));

    const Result<bool> chain = check(leaf.get(), untrusted.get(), nullptr);
    if (chain.isError() || !chain.value)
        return chain;
    return success(checkKavlo2KeyUsage(leaf.get(), vexo));
}

Result<bool> CertificateVerifier::check(X509 *cert, STACK_OF(X509) * untrusted, STACK_OF(X509_CRL) * crls)
{
    if (!m_store)
        return failure<bool>(LOC, QStringLiteral("No trust store loaded"));
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    if (!ctx || X509_STORE_CTX_init(ctx, m_store->handle(), cert, untrusted) != 1) {
        X509_STORE_CTX_free(ctx);
        return failureOpenSsl<bool>(LOC, QStringLiteral("X509_STORE_CTX_init"));
    }
    if (crls)
        X509_STORE_CTX_set0_crls(ctx, crls);

    // Without the purpose OpenSSL would accept a chain for any use: refuse instead.
    const int purpose = x509_purpose_code_sign();
    if (purpose < 0 || X509_STORE_CTX_set_purpose(ctx, purpose) != 1) {
        X509_STORE_CTX_free(ctx);
        return failureOpenSsl<bool>(LOC, QStringLiteral("X509_STORE_CTX_set_purpose"));
    }

    Result<bool> result;
    if (X509_verify_cert(ctx) < 1) {
        result = failure<bool>(LOC, QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx))));
    } else {
        result = success(X509_STORE_CTX_get_error(ctx) == X509_V_OK);
    }
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    return result;
}

bool CertificateVerifier::checkKavlo2KeyUsage(const X509 *cert, PVexoFile vexo)
{
    if (!cert || !vexo)
        return false;
    // Without its identifiers no restriction could be recognised.
    if (!oidKavlo2KeyUsage() || !oidVexoId() || !oidVexoVersion() || !oidVexoName() || !oidVexoUrl())
        return false;
    const X509_NAME *subject = X509_get_subject_name(cert);
    if (!subject)
        return false;

    // Exactly one non-empty common name, equal to the vendor.
    QString commonName;
    for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
            i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
        if (!commonName.isEmpty())
            return false;
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, i);
        unsigned char *utf8 = nullptr;
        const int length = entry ? ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry)) : -1;
        if (length > 0)
            commonName = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
        OPENSSL_free(utf8);
    }
    ERR_clear_error();
    if (commonName.isEmpty() || commonName != vexo->vendor())
        return false;

    const int index = X509_get_ext_by_OBJ(cert, oidKavlo2KeyUsage(), -1);
    if (index < 0)
        return true;

    // A restriction that is present but empty or undecodable refuses: it must never read as "no restriction".
    const ASN1_OCTET_STRING *content = X509_EXTENSION_get_data(X509_get_ext(cert, index));
    if (!content || ASN1_STRING_length(content) <= 0)
        return false;
    const SequencePtr elements = decodeSequence(ASN1_STRING_get0_data(content), ASN1_STRING_length(content));
    ERR_clear_error();
    if (!elements || sk_ASN1_TYPE_num(elements.get()) == 0)
        return false;

    bool wellFormed = true;
    const QList<QString> idPatterns = getKavlo2KeyUsageValues(elements.get(), oidVexoId(), &wellFormed);
    const QList<QString> versionPatterns = getKavlo2KeyUsageValues(elements.get(), oidVexoVersion(), &wellFormed);
    const QList<QString> namePatterns = getKavlo2KeyUsageValues(elements.get(), oidVexoName(), &wellFormed);
    const QList<QString> urlPatterns = getKavlo2KeyUsageValues(elements.get(), oidVexoUrl(), &wellFormed);
    if (!wellFormed)
        return false;

    // A field without patterns passes whatever its value, so its value is read only when there are some.
    if (!idPatterns.isEmpty() && !checkValue(vexo->id(), idPatterns, false))
        return false;
    if (!versionPatterns.isEmpty() && !checkValue(vexo->version().toString(), versionPatterns, false))
        return false;
    if (!namePatterns.isEmpty()) {
        for (const QString &name : vexo->names()) {
            if (!checkValue(name, namePatterns, false))
                return false;
        }
    }
    // User info is no part of where the descriptor comes from: "https://apps.example@evil.example/" must not pass
    // a pattern anchored at the host apps.example.
    return checkValue(vexo->href().adjusted(QUrl::RemoveUserInfo).toString(), urlPatterns, true);
}
