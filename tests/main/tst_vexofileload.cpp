/*
 * Tests VexoFile's loading of signed descriptors from online bytes and of installed descriptors
 * from disk. Online rows sign sampleDescriptor with named test certificates, either over the whole
 * document or only over the element with Id sd. Each row checks the result together with the
 * warnings captured meanwhile: refused certificates by index, and ignored root hrefs. The capture
 * is installed once in initTestCase and cleared before each test, so the counts cover only that
 * test. Offline loads have no signing certificate and take a use lock on the installation folder.
 * The lock lasts while any shared pointer to the file lives and is not left behind by a failed
 * load.
 */
#include "descriptorsigner.h"
#include "locktestsupport.h"
#include "messagecapture.h"
#include "testsupport.h"
#include "vexofile.h"
#include "xmldocument.h"

#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using kavlo::test::pkiCertificate;
using kavlo::test::replaced;
using kavlo::test::sampleDescriptor;
using kavlo::test::SignOptions;
using kavlo::test::writeFile;

namespace {

// Signs with the named test certificate; reference selects what the signature covers. Signing
// bytes that are already signed adds a further signature after the existing one, which the
// multi-signature rows rely on.
QByteArray sign(const QByteArray &xml, const QString &reference, const QString &signer = QStringLiteral("signer"))
{
    SignOptions options;
    options.referenceUri = reference;
    options.signer = signer;
    return kavlo::test::signFixture(xml, options);
}

// The user message expected for every publisher failure.
const QString publisherFailed = QStringLiteral("Kontrola vydavateľa aplikácie zlyhala.");
// A loopback address, which the suite signer's Url restriction accepts.
const QUrl loadUrl(QStringLiteral("http://127.0.0.1:8080/apps/test.xml"));

} // namespace

class TestVexoFileLoad : public QObject
{
    Q_OBJECT

    std::optional<kavlo::test::MessageCapture> m_warnings;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        m_warnings.emplace(kavlo::test::MessageCapture::Kind::Warnings);
    }

    void cleanupTestCase() { m_warnings.reset(); }

    void init() { m_warnings->clear(); }

    void loadOnline_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QUrl>("url");
        // "" loads; else the failure: "publisher", "parse" or the developer message
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("refusedIndexes"); // "Invalid certificate #i" warnings, in order
        QTest::addColumn<int>("hrefWarnings");
        QTest::addColumn<QUrl>("href");
        QTest::addColumn<QString>("signer"); // signing certificate of a loaded descriptor

        const QByteArray plain = sampleDescriptor();
        const QString byId = QStringLiteral("#sd");
        const QString whole;
        const QStringList none;
        const QString ok;
        const QString suite = QStringLiteral("signer");

        // Both reference styles load, with the load URL as href and the suite signer's
        // certificate.
        QTest::newRow("whole document") << sign(plain, whole) << loadUrl << ok << none << 0 << loadUrl << suite;
        QTest::newRow("SignedData by Id") << sign(plain, byId) << loadUrl << ok << none << 0 << loadUrl << suite;

        // The root href counts only under a signature over the whole document.
        const QUrl otherHost(QStringLiteral("http://localhost:9/elsewhere/"));
        const QByteArray withHref = sampleDescriptor(QStringLiteral("sk.orvena.app.test"), QStringLiteral("1.2.3"),
                QStringLiteral("href=\"%1\"").arg(otherHost.toString()));
        // Under a whole-document signature, the root href replaces the load URL. Signed only by
        // Id, it is ignored with one warning, and the load URL stays.
        QTest::newRow("href covered") << sign(withHref, whole) << loadUrl << ok << none << 0 << otherHost << suite;
        QTest::newRow("href uncovered, ignored")
                << sign(withHref, byId) << loadUrl << ok << none << 1 << loadUrl << suite;
        // The suite signer restricts the Url to loopback and files: an uncovered href cannot lead it elsewhere,
        // and a covered one is held to the restriction.
        const QByteArray evilHref = sampleDescriptor(QStringLiteral("sk.orvena.app.test"), QStringLiteral("1.2.3"),
                QStringLiteral("href=\"https://evil.example/apps/\""));
        QTest::newRow("Url restriction: uncovered href, load URL checked")
                << sign(evilHref, byId) << loadUrl << ok << none << 1 << loadUrl << suite;
        // The covered href is held to the signer's Url restriction and refused, which is logged as
        // certificate #0.
        QTest::newRow("Url restriction: covered href refused")
                << sign(evilHref, whole) << loadUrl << "publisher" << QStringList{ "0" } << 0 << QUrl() << QString();
        QTest::newRow("Url restriction: load URL refused")
                << sign(plain, byId) << QUrl(QStringLiteral("https://evil.example/apps/test.xml")) << "publisher"
                << QStringList{ "0" } << 0 << QUrl() << QString();
        // An id outside the signer's allowed identifiers is refused in the same way.
        QTest::newRow("Id restriction refused")
                << sign(sampleDescriptor(QStringLiteral("com.example.app")), byId) << loadUrl << "publisher"
                << QStringList{ "0" } << 0 << QUrl() << QString();

        // With no signature, or no bytes at all, the failure is the publisher one, not a parse
        // error.
        QTest::newRow("no signature") << plain << loadUrl << "publisher" << none << 0 << QUrl() << QString();
        QTest::newRow("empty bytes") << QByteArray() << loadUrl << "publisher" << none << 0 << QUrl() << QString();
        // Malformed XML fails in the parser, before any signature check.
        QTest::newRow("not XML") << QByteArray("<Vexo><SignedData></Vexo>") << loadUrl << "parse" << none << 0 << QUrl()
                                 << QString();
        // Changing a signed value breaks the digest, so the signature no longer verifies.
        QTest::newRow("changed inside SignedData") << replaced(sign(plain, byId), "<Version>1.2.3<", "<Version>1.2.4<")
                                                   << loadUrl << "publisher" << none << 0 << QUrl() << QString();
        const QByteArray withOther = replaced(plain, "<Dependencies/>", "<Other Id=\"other\"/>");
        // A valid signature that does not cover SignedData is not enough.
        QTest::newRow("only signature over another element") << sign(withOther, QStringLiteral("#other")) << loadUrl
                                                             << "publisher" << none << 0 << QUrl() << QString();

        // Signatures are tried in document order; the first trusted one wins.
        const QByteArray brokenThenGood = sign(
                replaced(sign(plain, byId, QStringLiteral("signer-plain")), "<DigestValue>", "<DigestValue>AAAA"),
                byId);
        // The first signature's digest is corrupted, so it fails to verify without a
        // refused-certificate warning, and the second, by the suite signer, is taken.
        QTest::newRow("first broken, second good") << brokenThenGood << loadUrl << ok << none << 0 << loadUrl << suite;
        // The no-EKU signer is refused and logged as #0, and the next signature loads.
        QTest::newRow("first publisher refused, second good")
                << sign(sign(plain, byId, QStringLiteral("signer-noeku")), byId) << loadUrl << ok << QStringList{ "0" }
                << 0 << loadUrl << suite;
        // Once signer-plain's signature is trusted, the second is not checked: there is no
        // warning, and signer-plain is reported as the signer.
        QTest::newRow("first good, second refused never looked at")
                << sign(sign(plain, byId, QStringLiteral("signer-plain")), byId, QStringLiteral("signer-twocn"))
                << loadUrl << ok << none << 0 << loadUrl << QStringLiteral("signer-plain");
        // When every signature is refused, each logs its index, 0 then 1, and the load fails.
        QTest::newRow("both publishers refused")
                << sign(sign(plain, byId, QStringLiteral("signer-expired")), byId, QStringLiteral("signer-twocn"))
                << loadUrl << "publisher" << QStringList{ "0", "1" } << 0 << QUrl() << QString();

        // The load URL must be absolute, and the developer message quotes it as given.
        QTest::newRow("relative URL") << sign(plain, byId) << QUrl(QStringLiteral("test.xml"))
                                      << "URL \"test.xml\" must be absolute" << none << 0 << QUrl() << QString();
        QTest::newRow("empty URL") << sign(plain, byId) << QUrl() << "URL \"\" must be absolute" << none << 0 << QUrl()
                                   << QString();
    }

    void loadOnline()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QUrl, url);
        QFETCH(QString, failure);
        QFETCH(QStringList, refusedIndexes);
        QFETCH(int, hrefWarnings);
        QFETCH(QUrl, href);
        QFETCH(QString, signer);

        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, url);

        QStringList refused;
        // Only warnings that open with the refused-certificate line count, and their captured
        // indexes list the refused signatures in order.
        for (const QString &w : m_warnings->messages()) {
            const QRegularExpressionMatch m
                    = QRegularExpression(QStringLiteral("^Invalid certificate #(\\d+)\\n")).match(w);
            if (m.hasMatch())
                refused << m.captured(1);
        }
        QCOMPARE(refused, refusedIndexes);
        QCOMPARE(m_warnings->countStartingWith(QStringLiteral("Ignoring the root href")), hrefWarnings);

        if (failure.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            QVERIFY(r.value);
            QCOMPARE(r.value->href(), href);
            QCOMPARE(r.value->signingCertificate(), pkiCertificate(signer));
            QCOMPARE(r.value->id(), QStringLiteral("sk.orvena.app.test"));
            QCOMPARE(r.value->resources().size(), 1);
            QCOMPARE(r.value->resources().first().href(), href.resolved(QUrl(QStringLiteral("app.zip"))));
            QVERIFY(r.value->instalationDir().isEmpty());
            QVERIFY(!r.value->isExternal());
            QVERIFY(!r.value->offline());
            // The raw XML kept is exactly the input, signatures included.
            QCOMPARE(r.value->toXmlRaw(), bytes);
            return;
        }
        QVERIFY(r.isError());
        QVERIFY(!r.value);
        if (failure == QLatin1String("publisher")) {
            QCOMPARE(r.findUserMessage().toString(), publisherFailed);
            // A publisher failure carries a user message and no developer message; a parse failure
            // is the reverse, with a cause as well.
            QVERIFY(r.devMessage().isEmpty());
        } else if (failure == QLatin1String("parse")) {
            QVERIFY(r.findUserMessage().isEmpty());
            QVERIFY(r.cause());
            QVERIFY2(r.devMessage().startsWith(QLatin1String("SAXParseException: ")), qPrintable(r.devMessage()));
        } else {
            QCOMPARE(r.devMessage(), failure);
            QVERIFY(r.findUserMessage().isEmpty());
        }
    }

    void refusedWarningCarriesTheCause()
    {
        // This signer's certificate is refused for its purpose, and the single warning includes
        // the cause chain.
        const QByteArray bytes = sign(sampleDescriptor(), QStringLiteral("#sd"), QStringLiteral("signer-serverauth"));
        QVERIFY(VexoFile::loadOnlineFromArray(bytes, loadUrl).isError());
        const QStringList warnings = m_warnings->messages();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QLatin1String("Caused by: unsuitable certificate purpose")),
                qPrintable(warnings.first()));
    }

    void loadsOnSeveralThreadsAtOnce()
    {
        // Each load builds its own store and checks; the purpose, the identifiers and remembered certificates are
        // shared by the process.
        const QByteArray bytes = sign(sampleDescriptor(), QStringLiteral("#sd"));
        // 4 threads times 5 loads must give 20 successes, so any interference between concurrent
        // loads lowers the count.
        std::atomic<int> loaded{ 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
                    if (r.isSuccess() && r.value->id() == QLatin1String("sk.orvena.app.test"))
                        ++loaded;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(loaded.load(), 20);
    }

    void offlineHoldsUseLock()
    {
        const QString folder = kavlo::test::homeDir() + QStringLiteral("/products/sk.orvena.app.test/1.2.3");
        const QString file = folder + QStringLiteral("/sk.orvena.app.test.xml");
        writeFile(file, sampleDescriptor());

        // The inner scope ends the Result, so only vexo holds the file when the lock is checked.
        PVexoFile vexo;
        {
            const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(file, false);
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            vexo = r.value;
        }
        QCOMPARE(vexo->instalationDir(), folder);
        QCOMPARE(vexo->href(), QUrl::fromLocalFile(file));
        QVERIFY(vexo->signingCertificate().isNull());
        QCOMPARE(vexo->id(), QStringLiteral("sk.orvena.app.test"));
        // One lock row: the installation folder with type 0.
        QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT path, type FROM lock")), folder + QStringLiteral("|0"));

        // The lock follows the shared file rather than one pointer: it stays while a copy lives
        // and goes with the last one.
        PVexoFile copy = vexo;
        vexo.reset();
        QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT count(*) FROM lock")), QStringLiteral("1"));
        copy.reset();
        QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT count(*) FROM lock")), QStringLiteral("0"));
    }

    void offlineRelativePathAndHref()
    {
        const QString folder = kavlo::test::homeDir() + QStringLiteral("/products/rel/1.0");
        const QByteArray withHref = sampleDescriptor(
                QStringLiteral("rel"), QStringLiteral("1.0"), QStringLiteral("href=\"http://127.0.0.1/rel/\""));
        writeFile(folder + QStringLiteral("/rel.xml"), withHref);
        const QString previous = QDir::currentPath();
        // The relative path is taken against the current folder, so instalationDir comes out
        // absolute. The folder is restored before any check that could return early.
        QVERIFY(QDir::setCurrent(kavlo::test::homeDir() + QStringLiteral("/products")));
        const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(QStringLiteral("rel/1.0/rel.xml"), true);
        QDir::setCurrent(previous);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(r.value->instalationDir(), folder);
        // Here the descriptor's root href becomes the href, and the file counts as external.
        QCOMPARE(r.value->href(), QUrl(QStringLiteral("http://127.0.0.1/rel/")));
        QVERIFY(r.value->isExternal());
    }

    void offlineFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("broken XML") << "broken";
        QTest::newRow("unreadable") << "unreadable";
    }

    void offlineFailures()
    {
        QFETCH(QString, what);
        const QString folder = kavlo::test::homeDir() + QStringLiteral("/products/bad-") + what;
        QString path = folder + QStringLiteral("/bad.xml");
        // Each case gives the load something it cannot use: a folder at the path, truncated XML,
        // an unreadable file, or no file in an existing folder.
        if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (what == QLatin1String("broken"))
            writeFile(path, "<Vexo><SignedData>");
        else if (what == QLatin1String("unreadable"))
            path = QStringLiteral("/proc/self/mem"); // a regular file that cannot be read from offset 0
        else
            QVERIFY(QDir().mkpath(folder));

        const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(path, false);
        QVERIFY(r.isError());
        QVERIFY(!r.value);
        QVERIFY(!r.trace().isEmpty());
        // Broken XML fails in the parser, while the other cases fail on file access.
        if (what == QLatin1String("broken"))
            QVERIFY2(r.devMessage().startsWith(QLatin1String("SAXParseException: ")), qPrintable(r.devMessage()));
        else
            QVERIFY2(r.devMessage().contains(QLatin1String("occured on file")), qPrintable(r.devMessage()));
        // No lock outlives a failed load.
        if (QFile::exists(kavlo::test::lockDatabasePath()))
            QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT count(*) FROM lock")), QStringLiteral("0"));
    }
};

KAVLO_TEST_MAIN(TestVexoFileLoad)
#include "tst_vexofileload.moc"
