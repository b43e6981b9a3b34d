/*
 * Tests the OpenSSL certificate helpers and CryptoStore, which supplies the X509_STORE used for
 * verification. The cases cover moving the OpenSSL error queue into Result messages, the memory
 * BIO wrapper, parsing certificates and CRLs in PEM and DER, conversion to QSslCertificate, and
 * which chains the store verifies with its built-in root, an extra CA file or a hashed CA folder.
 * Helpers in the anonymous namespace read fixtures from the test PKI folder, run verifications
 * against the store's handle and list the store's contents as DER for comparison. Every test must
 * leave the OpenSSL error queue empty, which cleanup() checks. Chain printouts arrive as warnings,
 * which m_warnings captures and clears before each test.
 */
#include "descriptor/crypto/certificatestore.h"
#include "descriptor/crypto/certificateutils.h"
#include "descriptor/crypto/cryptostore.h"
#include "descriptor/crypto/failureopenssl.h"
#include "descriptorsigner.h"
#include "messagecapture.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <optional>

namespace {

// Reads a fixture from the test PKI folder. A missing file aborts the whole run through qFatal
// instead of failing one test.
QByteArray pkiFile(const QString &name)
{
    QFile f(kavlo::test::pkiPath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test PKI file %s", qPrintable(name));
    return f.readAll();
}

// DER bytes of a PEM fixture, used as the common form when certificates are compared. A PEM Qt
// cannot parse gives a null certificate and so an empty array.
QByteArray derOf(const QString &pemName)
{
    return QSslCertificate(pkiFile(pemName), QSsl::Pem).toDer();
}

// Lets unique_ptr release OpenSSL certificates with X509_free.
struct X509Deleter
{
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Parses a PEM fixture through loadCrt and takes ownership of the result. A failed parse yields an
// empty pointer and the error Result is dropped.
X509Ptr loadPem(const QString &name)
{
    const Result<X509 *> r = kavlo::utils::loadCrt(pkiFile(name), true);
    return X509Ptr(r.isSuccess() ? r.value : nullptr);
}

// Verifies `leaf` with the untrusted certificates against `store`; 1 when the chain verified.
int verifyWith(CryptoStore *store, const QStringList &leafAndUntrusted, bool printChain = false)
{
    X509Ptr leaf = loadPem(leafAndUntrusted.first());
    // Untrusted certificates offered to the verification. Each one's ownership moves into the
    // stack through release(), so sk_X509_pop_free below frees them together with the stack.
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    for (const QString &name : leafAndUntrusted.mid(1))
        sk_X509_push(untrusted, loadPem(name).release());
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    // Trusted roots and lookups come from the store's handle. The leaf stays owned by its X509Ptr
    // and is freed on return.
    X509_STORE_CTX_init(ctx, store->handle(), leaf.get(), untrusted);
    const int ok = X509_verify_cert(ctx);
    // The chain is printed through warnings, which the test fixture captures.
    if (printChain)
        kavlo::utils::printCertificateChain(ctx);
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(untrusted, X509_free);
    // A failed verification can leave errors queued. Clearing them lets rows that expect 0 pass
    // cleanup()'s empty-queue check.
    ERR_clear_error();
    return ok;
}

// Lists every certificate object in the store as DER. Entries that are not certificates, for which
// X509_OBJECT_get0_X509 gives null, are skipped.
QList<QByteArray> storeCertificatesDer(CryptoStore *store)
{
    QList<QByteArray> result;
    // The get0 stack is borrowed from the store and must not be freed here.
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(store->handle());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509 *cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (cert)
            result << kavlo::utils::toQCertificate(cert).value.toDer();
    }
    return result;
}

} // namespace

class TestCryptoStore : public QObject
{
    Q_OBJECT

    std::optional<kavlo::test::MessageCapture> m_warnings;

private Q_SLOTS:
    // The capture is created once before the first test and destroyed after the last. init() only
    // empties it between tests.
    void initTestCase() { m_warnings.emplace(kavlo::test::MessageCapture::Kind::Warnings); }
    void cleanupTestCase() { m_warnings.reset(); }
    void init() { m_warnings->clear(); }
    // Every test, including rows whose parsing fails, must drain what it queued. This catches a
    // helper that reports an OpenSSL error but leaves it in the queue.
    void cleanup() { QCOMPARE(ERR_peek_error(), 0UL); }

    void failureOpenSslTakesTheQueue()
    {
        // With nothing queued, the message is only the caller's text trimmed of its surrounding
        // spaces and newline. No user message is set.
        const Result<int> empty = failureOpenSsl<int>(LOC, QStringLiteral("  nothing queued \n"));
        QVERIFY(empty.isError());
        QCOMPARE(empty.devMessage(), QStringLiteral("nothing queued"));
        QVERIFY(empty.userMessage().isEmpty());

        // Two errors from different libraries are queued. The message then holds the caller's text
        // plus one line per error in queue order, three lines in all.
        ERR_raise_data(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE, "first");
        ERR_raise_data(ERR_LIB_PEM, PEM_R_NO_START_LINE, "second");
        const Result<> queued = failureOpenSsl(LOC, QStringLiteral("call"));
        const QStringList lines = queued.devMessage().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("call"));
        QVERIFY2(lines.at(1).contains(QLatin1String("cert already in hash table")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).contains(QLatin1String("no start line")), qPrintable(lines.at(2)));
        // Queued OpenSSL errors become lines of the message, not a chained cause.
        QVERIFY(queued.cause() == nullptr);
    }

    void memoryBio()
    {
        // A writable BIO starts empty and returns what was written into it as a string.
        MemoryBio writable;
        QVERIFY(writable.toLocal8BitString().isEmpty());
        QCOMPARE(BIO_puts(writable.handle(), "abc"), 3);
        QCOMPARE(writable.toLocal8BitString(), QStringLiteral("abc"));

        QByteArray source("xyz");
        MemoryBio readable(source);
        source[0] = 'Q'; // the BIO reads its own copy
        // Four zeroed bytes keep the three bytes read NUL-terminated for the QByteArray
        // constructor.
        char buffer[4] = {};
        QCOMPARE(BIO_read(readable.handle(), buffer, 3), 3);
        QCOMPARE(QByteArray(buffer), QByteArray("xyz"));
    }

    // Each row pairs input bytes with the format flag passed to loadCrt. An empty error column
    // means the bytes must parse.
    void loadCrt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("pem");
        QTest::addColumn<QString>("error"); // empty: parses

        const QByteArray pem = pkiFile(QStringLiteral("signer.pem"));
        const QByteArray der = derOf(QStringLiteral("signer.pem"));
        QTest::newRow("PEM as PEM") << pem << true << QString();
        QTest::newRow("DER as DER") << der << false << QString();
        // With two concatenated certificates only the first is read. The common-name check in
        // loadCrt() proves it is the signer and not the intermediate.
        QTest::newRow("two in PEM, first taken")
                << (pem + pkiFile(QStringLiteral("intermediate.pem"))) << true << QString();
        QTest::newRow("DER as PEM") << der << true << QStringLiteral("Failed to parse certificate from PEM format.");
        QTest::newRow("PEM as DER") << pem << false << QStringLiteral("Failed to parse certificate from DER format.");
        // The first 200 bytes of the DER cut the encoded structure short.
        QTest::newRow("truncated DER") << der.left(200) << false
                                       << QStringLiteral("Failed to parse certificate from DER format.");
        QTest::newRow("empty PEM") << QByteArray() << true
                                   << QStringLiteral("Failed to parse certificate from PEM format.");
        // A CRL's PEM block carries a different header, so reading it as a certificate fails like
        // text with no block at all.
        QTest::newRow("a CRL as PEM certificate") << pkiFile(QStringLiteral("intermediate-crl.pem")) << true
                                                  << QStringLiteral("Failed to parse certificate from PEM format.");
    }

    void loadCrt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, pem);
        QFETCH(QString, error);

        const Result<X509 *> r = kavlo::utils::loadCrt(bytes, pem);
        // Failures must also drain the queue, since their OpenSSL lines move into the message.
        QCOMPARE(ERR_peek_error(), 0UL);
        if (error.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            // Takes ownership so the parsed certificate is freed when the row ends.
            X509Ptr owned(r.value);
            QCOMPARE(kavlo::utils::toQCertificate(r.value).value.subjectInfo(QSslCertificate::CommonName),
                    QStringList{ QStringLiteral("Orvena Test Vendor") });
        } else {
            QVERIFY(r.isError());
            QVERIFY(r.value == nullptr);
            const QStringList lines = r.devMessage().split(QLatin1Char('\n'));
            // The first line is loadCrt's own text. The lines after it are the queued OpenSSL
            // errors.
            QCOMPARE(lines.first(), error);
            // OpenSSL's own lines follow, in its format: "<thread id>:error:<code>:<library>:..."
            QVERIFY2(lines.size() >= 2, qPrintable(r.devMessage()));
            QVERIFY2(lines.at(1).contains(QLatin1String(":error:")), qPrintable(r.devMessage()));
        }
    }

    // Every row uses the intermediate's CRL fixture. asDer converts it to DER before the call, and
    // pem selects the format loadCrl expects.
    void loadCrl_data()
    {
        QTest::addColumn<bool>("pem");
        QTest::addColumn<bool>("asDer");
        QTest::addColumn<QString>("error");
        QTest::newRow("PEM as PEM") << true << false << QString();
        QTest::newRow("DER as DER") << false << true << QString();
        QTest::newRow("DER as PEM") << true << true << QStringLiteral("Failed to parse CRL from PEM format.");
        QTest::newRow("PEM as DER") << false << false << QStringLiteral("Failed to parse CRL from DER format.");
    }

    void loadCrl()
    {
        QFETCH(bool, pem);
        QFETCH(bool, asDer);
        QFETCH(QString, error);

        QByteArray bytes = pkiFile(QStringLiteral("intermediate-crl.pem"));
        // Parses the PEM CRL and re-encodes it with i2d_X509_CRL into a buffer OpenSSL allocates.
        // The bytes are copied, then both the buffer and the CRL are freed.
        if (asDer) {
            const Result<X509_CRL *> parsed = kavlo::utils::loadCrl(bytes, true);
            QVERIFY(parsed.isSuccess());
            unsigned char *buffer = nullptr;
            const int length = i2d_X509_CRL(parsed.value, &buffer);
            bytes = QByteArray(reinterpret_cast<char *>(buffer), length);
            OPENSSL_free(buffer);
            X509_CRL_free(parsed.value);
        }
        const Result<X509_CRL *> r = kavlo::utils::loadCrl(bytes, pem);
        QCOMPARE(ERR_peek_error(), 0UL);
        if (error.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            X509_CRL_free(r.value);
        } else {
            QVERIFY(r.isError());
            // The loader's own line must be followed by a newline, that is, by at least one
            // OpenSSL error line.
            QVERIFY(r.devMessage().startsWith(error + QLatin1Char('\n')));
        }
    }

    void toQCertificate()
    {
        // A null X509 converts to a null QSslCertificate with success, not to an error.
        const Result<QSslCertificate> null = kavlo::utils::toQCertificate(nullptr);
        QVERIFY(null.isSuccess());
        QVERIFY(null.value.isNull());

        X509Ptr cert = loadPem(QStringLiteral("intermediate.pem"));
        const Result<QSslCertificate> r = kavlo::utils::toQCertificate(cert.get());
        QVERIFY(r.isSuccess());
        // The converted certificate must equal Qt's own parse of the same PEM fixture.
        QCOMPARE(r.value, QSslCertificate(pkiFile(QStringLiteral("intermediate.pem")), QSsl::Pem));
    }

    void storeHoldsTheBuiltInRootAlone()
    {
        // Empty folder and file paths add no authorities, so only the compiled-in root is in the
        // store.
        const Result<CryptoStore *> r = CryptoStore::load(QString(), QString());
        QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
        std::unique_ptr<CryptoStore> store(r.value);
        QCOMPARE(storeCertificatesDer(store.get()), QList<QByteArray>{ derOf(QStringLiteral("root.pem")) });

        // Loading with empty paths succeeds without adding anything: the store still holds exactly
        // one certificate.
        QVERIFY(store->loadCaFile(QString()).isSuccess());
        QVERIFY(store->loadCaDir(QString()).isSuccess());
        QCOMPARE(storeCertificatesDer(store.get()).size(), 1);

        // The built-in root anchors a full chain, and nothing else does.
        QCOMPARE(verifyWith(store.get(), { QStringLiteral("signer.pem"), QStringLiteral("intermediate.pem") }), 1);
        // Without the intermediate the signer cannot be chained to the root. The foreign signer
        // cannot be chained either.
        QCOMPARE(verifyWith(store.get(), { QStringLiteral("signer.pem") }), 0);
        QCOMPARE(verifyWith(store.get(), { QStringLiteral("signer-foreign.pem") }), 0);
    }

    void caFile_data()
    {
        // The content column tells a missing file, written as QByteArray(), from an existing empty
        // file, written as "".
        QTest::addColumn<QByteArray>("content"); // null: the file does not exist
        QTest::addColumn<QString>("error");
        QTest::newRow("intermediate") << pkiFile(QStringLiteral("intermediate.pem")) << QString();
        QTest::newRow("no certificate") << QByteArray("just text\n") << QStringLiteral("X509_LOOKUP_load_file");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("X509_LOOKUP_load_file");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("X509_LOOKUP_load_file");
    }

    void caFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ca.pem"));
        // The check is isNull rather than isEmpty, so the "empty" row still creates a zero-byte
        // file.
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const Result<CryptoStore *> r = CryptoStore::load(QString(), path);
        // A failed load must also drain the OpenSSL queue into its error.
        QCOMPARE(ERR_peek_error(), 0UL);
        if (error.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            std::unique_ptr<CryptoStore> store(r.value);
            // The store holds the root plus the intermediate from the file. With the intermediate
            // trusted, signer.pem verifies without any untrusted certificates.
            QCOMPARE(storeCertificatesDer(store.get()).size(), 2);
            QCOMPARE(verifyWith(store.get(), { QStringLiteral("signer.pem") }), 1);
        } else {
            QVERIFY(r.isError());
            QVERIFY(r.value == nullptr);
            // The error is nested: the outer message names the loadCaFile step, and its cause
            // starts with the OpenSSL call that failed.
            QCOMPARE(r.devMessage(), QStringLiteral("loadCaFile"));
            QVERIFY(r.cause());
            QVERIFY2(r.cause()->devMessage().startsWith(error), qPrintable(r.cause()->devMessage()));
        }
    }

    void caDir()
    {
        // A hashed certificate folder: OpenSSL looks the intermediate up by subject hash while verifying.
        QTemporaryDir dir;
        X509Ptr intermediate = loadPem(QStringLiteral("intermediate.pem"));
        // OpenSSL's hashed-folder lookup expects a file named after the subject hash as eight
        // lowercase hex digits with a ".0" suffix, so the copy is named that way.
        const QString name
                = QStringLiteral("%1.0").arg(X509_subject_name_hash(intermediate.get()), 8, 16, QLatin1Char('0'));
        QVERIFY(QFile::copy(kavlo::test::pkiPath(QStringLiteral("intermediate.pem")), dir.filePath(name)));

        const Result<CryptoStore *> r = CryptoStore::load(dir.path(), QString());
        QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
        std::unique_ptr<CryptoStore> store(r.value);
        QCOMPARE(verifyWith(store.get(), { QStringLiteral("signer.pem") }), 1);

        // The same verification against a store without the folder fails, which shows the
        // intermediate came from the folder.
        const Result<CryptoStore *> plain = CryptoStore::load(QString(), QString());
        std::unique_ptr<CryptoStore> plainStore(plain.value);
        QCOMPARE(verifyWith(plainStore.get(), { QStringLiteral("signer.pem") }), 0);
    }

    // The chain prints from the leaf to the root. Certificates that came from outside the store
    // are marked untrusted.
    void printCertificateChain()
    {
        const Result<CryptoStore *> r = CryptoStore::load(QString(), QString());
        std::unique_ptr<CryptoStore> store(r.value);
        QCOMPARE(
                verifyWith(store.get(), { QStringLiteral("signer.pem"), QStringLiteral("intermediate.pem") }, true), 1);
        QCOMPARE(m_warnings->messages(),
                QStringList({ QStringLiteral("\"Orvena Test Vendor\" (untrusted)"),
                        QStringLiteral("\"Orvena Test Code Signing CA\" (untrusted)"),
                        QStringLiteral("\"Orvena Test Root CA\"") }));
    }

    void certificateStoreIsEmptyHere()
    {
        // In this test environment the certificate store returns success with an empty list.
        const Result<QList<QSslCertificate>> r = CertificateStore().getCertificates();
        QVERIFY(r.isSuccess());
        QVERIFY(r.value.isEmpty());
    }
};

// The moc include that follows supplies the meta-object code the Q_OBJECT class needs, since the
// class is declared in this .cpp file.
KAVLO_TEST_MAIN(TestCryptoStore)
#include "tst_cryptostore.moc"
