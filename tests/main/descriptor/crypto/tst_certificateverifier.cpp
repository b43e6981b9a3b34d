#include "descriptor/crypto/certificateutils.h"
#include "descriptor/crypto/certificateverifier.h"
#include "descriptor/vexofile.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "testsupport.h"

#include <openssl/err.h>

using kavlo::test::pkiCertificate;

namespace {

// Descriptor facts the publisher rules look at.
struct Facts
{
    QString id = QStringLiteral("sk.orvena.app.test");
    QString version = QStringLiteral("1.2.3");
    // "text" or "lang:text"
    QStringList names{ QStringLiteral("Test App"), QStringLiteral("de:Test App DE") };
    QStringList vendors{ QStringLiteral("Orvena Test Vendor") };
    QString url = QStringLiteral("http://127.0.0.1:8080/apps/test.xml");
};

QString element(const QString &name, const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon > 5)
        return QStringLiteral("<%1>%2</%1>").arg(name, text.toHtmlEscaped());
    return QStringLiteral("<%1 xml:lang=\"%2\">%3</%1>")
            .arg(name, text.left(colon), text.mid(colon + 1).toHtmlEscaped());
}

PVexoFile descriptor(const Facts &facts)
{
    QString info = QStringLiteral("<Id>%1</Id><Version>%2</Version>").arg(facts.id, facts.version);
    for (const QString &n : facts.names)
        info += element(QStringLiteral("Name"), n);
    for (const QString &v : facts.vendors)
        info += element(QStringLiteral("Vendor"), v);
    const QByteArray xml = QStringLiteral("<Vexo xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\">"
                                          "<SignedData><Information>%1</Information></SignedData></Vexo>")
                                   .arg(info)
                                   .toUtf8();
    const Result<XmlDocument *> document = XmlDocument::newInstance(xml);
    if (document.isError())
        qFatal("bad test descriptor: %s", qPrintable(document.devMessage()));
    return PVexoFile(new VexoFile(
            document.value, xml, QUrl(facts.url), QString(), QSslCertificate(), false, VexoFile::RootHref::Use));
}

} // namespace

Q_DECLARE_METATYPE(Facts)

class TestCertificateVerifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        // The Vendor and Name choice follows the interface language.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void cleanup() { QCOMPARE(ERR_peek_error(), 0UL); }

    void verify_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<QString>("expected"); // "true", "false" or the failure's developer message

        const QString chainOk = QStringLiteral("true");
        const QStringList full{ QStringLiteral("signer-plain"), QStringLiteral("intermediate") };
        const Facts facts;

        // Stage 1: the chain under the code-signing purpose.
        QTest::newRow("chain complete") << "signer-plain" << full << facts << chainOk;
        QTest::newRow("signer not among the others")
                << "signer-plain" << QStringList{ QStringLiteral("intermediate") } << facts << chainOk;
        QTest::newRow("missing intermediate") << "signer-plain" << QStringList{ QStringLiteral("signer-plain") }
                                              << facts << "unable to get local issuer certificate";
        QTest::newRow("no certificates at all")
                << "signer-plain" << QStringList() << facts << "unable to get local issuer certificate";
        QTest::newRow("foreign root") << "signer-foreign" << QStringList{ QStringLiteral("foreign-root") } << facts
                                      << "self-signed certificate in certificate chain";
        QTest::newRow("foreign root not given")
                << "signer-foreign" << QStringList() << facts << "unable to get local issuer certificate";
        QTest::newRow("expired signer") << "signer-expired" << QStringList{ QStringLiteral("intermediate") } << facts
                                        << "certificate has expired";
        QTest::newRow("no extended key usage") << "signer-noeku" << QStringList{ QStringLiteral("intermediate") }
                                               << facts << "unsuitable certificate purpose";
        QTest::newRow("server auth only") << "signer-serverauth" << QStringList{ QStringLiteral("intermediate") }
                                          << facts << "unsuitable certificate purpose";
        QTest::newRow("any extended key usage")
                << "signer-anyeku" << QStringList{ QStringLiteral("intermediate") } << facts << chainOk;
        QTest::newRow("intermediate with server auth only")
                << "signer-under-serverauth-ca" << QStringList{ QStringLiteral("intermediate-serverauth") } << facts
                << "unsuitable certificate purpose";
        QTest::newRow("the root as signer") << "root" << QStringList() << facts << "unsuitable certificate purpose";

        // Stage 2: common name and vendor.
        const QStringList mid{ QStringLiteral("intermediate") };
        QTest::newRow("two common names") << "signer-twocn" << mid << facts << "false";
        Facts f = facts;
        f.vendors = { QStringLiteral("orvena test vendor") };
        QTest::newRow("vendor differs in case") << "signer-plain" << mid << f << "false";
        f.vendors = { QStringLiteral("Orvena Test Vendor"), QStringLiteral("de:Andere Firma") };
        QTest::newRow("vendor of the current language differs") << "signer-plain" << mid << f << "false";
        f.vendors = { QStringLiteral("Andere Firma"), QStringLiteral("de:Orvena Test Vendor") };
        QTest::newRow("vendor of the current language matches") << "signer-plain" << mid << f << chainOk;
        f.vendors = {};
        QTest::newRow("no vendor") << "signer-plain" << mid << f << "false";

        // Stage 2: the publisher restriction.
        f = facts;
        f.id = QStringLiteral("com.example.app");
        f.url = QStringLiteral("https://anywhere.example/x.xml");
        QTest::newRow("no restriction, anything goes") << "signer-plain" << mid << f << chainOk;
        QTest::newRow("suite signer, loopback URL") << "signer" << mid << facts << chainOk;
        f = facts;
        f.url = QStringLiteral("https://anywhere.example/x.xml");
        QTest::newRow("suite signer, other host") << "signer" << mid << f << "false";
        f.url = QStringLiteral("file:///opt/apps/test.xml");
        QTest::newRow("suite signer, file URL") << "signer" << mid << f << chainOk;
        f = facts;
        f.id = QStringLiteral("com.example.app");
        QTest::newRow("suite signer, other id") << "signer" << mid << f << "false";

        f = facts;
        f.id = QStringLiteral("sk.orvena.app.test");
        f.url = QStringLiteral("https://anywhere.example/x.xml");
        f.version = QStringLiteral("9.9");
        f.names = { QStringLiteral("Whatever") };
        QTest::newRow("Id anchored: prefix matches, rest free") << "signer-r-id" << mid << f << chainOk;
        f.id = QStringLiteral("sk.orvena.other");
        QTest::newRow("Id anchored: other prefix") << "signer-r-id" << mid << f << "false";
        f.id = QStringLiteral("x.sk.orvena.app");
        QTest::newRow("Id anchored: prefix further on") << "signer-r-id" << mid << f << "false";
        QTest::newRow("Id unanchored: prefix further on") << "signer-r-idany" << mid << f << chainOk;
        f.id = QStringLiteral("SK.ORVENA.APP");
        QTest::newRow("Id is case-sensitive") << "signer-r-idany" << mid << f << "false";

        f = facts;
        QTest::newRow("Version matches") << "signer-r-version" << mid << f << chainOk;
        f.version = QStringLiteral("1.2.3-beta");
        QTest::newRow("Version suffix ignored") << "signer-r-version" << mid << f << chainOk;
        f.version = QStringLiteral("1.3.0");
        QTest::newRow("Version differs") << "signer-r-version" << mid << f << "false";

        f = facts;
        f.names = { QStringLiteral("Test App"), QStringLiteral("de:Test App DE"), QStringLiteral("en:Test App EN") };
        QTest::newRow("Name: every variant matches") << "signer-r-name" << mid << f << chainOk;
        f.names = { QStringLiteral("Test App"), QStringLiteral("en:Other App") };
        QTest::newRow("Name: one variant differs") << "signer-r-name" << mid << f << "false";
        f.names = { QStringLiteral("test app") };
        QTest::newRow("Name is case-sensitive") << "signer-r-name" << mid << f << "false";
        f.names = {};
        QTest::newRow("Name: none in the descriptor") << "signer-r-name" << mid << f << chainOk;

        f = facts;
        f.url = QStringLiteral("https://download.example.test/apps/test.xml");
        QTest::newRow("Url matches without regard to case") << "signer-r-url" << mid << f << chainOk;
        f.url = QStringLiteral("https://other.example.test/apps/test.xml");
        QTest::newRow("Url other host") << "signer-r-url" << mid << f << "false";
        f.url = QStringLiteral("http://download.example.test/apps/test.xml");
        QTest::newRow("Url other scheme") << "signer-r-url" << mid << f << "false";

        f = facts;
        QTest::newRow("invalid pattern alone") << "signer-r-invalid" << mid << f << "false";
        QTest::newRow("invalid pattern beside a match") << "signer-r-invalid2" << mid << f << chainOk;
        f.id = QStringLiteral("com.example.app");
        QTest::newRow("invalid pattern beside no match") << "signer-r-invalid2" << mid << f << "false";

        // Malformed restrictions refuse.
        f = facts;
        QTest::newRow("restriction: empty list") << "signer-r-empty" << mid << f << "false";
        QTest::newRow("restriction: not DER") << "signer-r-garbage" << mid << f << "false";
        QTest::newRow("restriction: pattern not a string") << "signer-r-notstring" << mid << f << "false";
        QTest::newRow("restriction: pattern does not convert") << "signer-r-badutf" << mid << f << "false";
        QTest::newRow("restriction: element does not decode") << "signer-r-badelement" << mid << f << "false";
        // An element of any other shape than SEQUENCE { OBJECT IDENTIFIER, string } refuses, although each of
        // these holds a pattern the id matches: skipped, it would leave the certificate unrestricted.
        QTest::newRow("restriction: element is a SET") << "signer-r-set" << mid << f << "false";
        QTest::newRow("restriction: element of three items") << "signer-r-three" << mid << f << "false";
        QTest::newRow("restriction: OID written as a string") << "signer-r-oidstring" << mid << f << "false";
        QTest::newRow("restriction: OID and pattern swapped") << "signer-r-swapped" << mid << f << "false";

        // The Url is matched without the user info before the host.
        f = facts;
        f.url = QStringLiteral("http://127.0.0.1@evil.example/apps/test.xml");
        QTest::newRow("Url: user info posing as the host") << "signer-r-urlhost" << mid << f << "false";
        f.url = QStringLiteral("http://127.0.0.1:8080@evil.example/apps/test.xml");
        QTest::newRow("Url: user and password posing as host and port") << "signer-r-urlhost" << mid << f << "false";
        f.url = QStringLiteral("http://127.0.0.1:8080/apps/test.xml");
        QTest::newRow("Url: anchored at the host, plain URL") << "signer-r-urlhost" << mid << f << chainOk;
        f.url = QStringLiteral("http://someone:secret@127.0.0.1:8080/apps/test.xml");
        QTest::newRow("Url: user info before the real host") << "signer-r-urlhost" << mid << f << chainOk;
        QTest::newRow("Url: suite signer, user info before a loopback host") << "signer" << mid << f << chainOk;
    }

    void verify()
    {
        QFETCH(QString, signer);
        QFETCH(QStringList, others);
        QFETCH(Facts, facts);
        QFETCH(QString, expected);

        QList<QSslCertificate> otherCertificates;
        for (const QString &name : others)
            otherCertificates << pkiCertificate(name);
        CertificateVerifier verifier;
        const Result<bool> r = verifier.verify(pkiCertificate(signer), otherCertificates, descriptor(facts));
        if (expected == QLatin1String("true") || expected == QLatin1String("false")) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            QCOMPARE(r.value, expected == QLatin1String("true"));
        } else {
            QVERIFY(r.isError());
            QCOMPARE(r.devMessage(), expected);
            QVERIFY(r.userMessage().isEmpty());
        }
    }

    void nullInputsRefuse()
    {
        CertificateVerifier verifier;
        // A certificate that does not convert leaves nothing to verify.
        const Result<bool> r = verifier.verify(QSslCertificate(), {}, descriptor(Facts()));
        QVERIFY(r.isError());
        QVERIFY(!r.devMessage().isEmpty());

        const Result<X509 *> leaf
                = kavlo::utils::loadCrt(pkiCertificate(QStringLiteral("signer-plain")).toDer(), false);
        QVERIFY(leaf.isSuccess());
        QVERIFY(!verifier.checkKavlo2KeyUsage(leaf.value, PVexoFile()));
        QVERIFY(!verifier.checkKavlo2KeyUsage(nullptr, descriptor(Facts())));
        QVERIFY(verifier.checkKavlo2KeyUsage(leaf.value, descriptor(Facts())));
        X509_free(leaf.value);
    }

    void checkWithoutStoreFails()
    {
        CertificateVerifier verifier;
        const Result<bool> r = verifier.check(nullptr, nullptr, nullptr);
        QVERIFY(r.isError());
    }
};

KAVLO_TEST_MAIN(TestCertificateVerifier)
#include "tst_certificateverifier.moc"
