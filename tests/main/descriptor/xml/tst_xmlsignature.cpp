/*
 * Tests signature checking on descriptor documents: XmlDocument::verify over a chosen signature
 * index and the single platform-valid SignedData element, the optional signer callback,
 * certificate extraction from key info, and the KeyInfoResolver key lookup. Fixtures are signed by
 * the shared test helpers and then altered by string or regular-expression replacement, so each
 * row shows which change verify must refuse and with what developer message. The check helper
 * parses, finds the signed element and returns verify's result with the whole-document flag it
 * reports. Where a row asks, the library's own checker runs on the same bytes, separating refusals
 * the library makes from those only verify makes.
 */
#include "descriptor/xml/keyinforesolver.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlstring.h"
#include "descriptorsigner.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <memory>
#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECProvider.hpp>

using kavlo::test::pkiCertificate;
using kavlo::test::replaced;
using kavlo::test::sampleDescriptor;
using kavlo::test::SignOptions;
using kavlo::test::signXml;

namespace {

// An empty reference URI: the signature covers the whole document, as the whole document row
// expects.
const QString wholeDocument;
// A same-document reference to the element with Id sd, the SignedData of the sample descriptor.
const QString bySignedDataId = QStringLiteral("#sd");

// Signs a fixture with one reference to the given URI; keyInfo names the test certificates to list
// in order, an empty list leaving the choice to the helper.
QByteArray sign(const QByteArray &xml, const QString &reference, const QStringList &keyInfo = QStringList())
{
    SignOptions options;
    options.referenceUri = reference;
    options.keyInfo = keyInfo;
    return kavlo::test::signFixture(xml, options);
}

// Replaces every match of the pattern, for edits that no fixed string can express, such as the
// content of any certificate element.
QByteArray regexReplaced(const QByteArray &xml, const QString &pattern, const QString &to)
{
    return QString::fromUtf8(xml).replace(QRegularExpression(pattern), to).toUtf8();
}

// The element the descriptor's accessors read first: the single platform-valid SignedData.
XmlElement signedElementOf(XmlDocument *document)
{
    const XmlElement root = document->docElement();
    if (root.isNull())
        return XmlElement();
    // Null unless exactly one platform-valid SignedData exists anywhere in the document.
    return root.getFilteredSingleElement(root.raw()->getElementsByTagNameNS(u"*", u"SignedData"));
}

// Pairs verify's result with the whole-document flag it reports.
struct Checked
{
    Result<QList<QSslCertificate>> result;
    // Starts false, so a verify that never sets it reads as not covering the whole document.
    bool wholeDocument = false;
};

// Parses and verifies signature index; an empty byte array parses too, as the empty document row
// relies on.
Checked check(const QByteArray &xml, unsigned int index)
{
    const Result<XmlDocument *> parsed = XmlDocument::newInstance(xml);
    if (parsed.isError())
        qFatal("fixture does not parse: %s", qPrintable(parsed.devMessage()));
    // The document lives until return, while the certificates in the result are values that
    // outlive it.
    std::unique_ptr<XmlDocument> document(parsed.value);
    Checked checked;
    // verify writes the whole-document flag through the pointer it is given.
    checked.result = document->verify(index, signedElementOf(document.get()), &checked.wholeDocument);
    return checked;
}

} // namespace

class TestXmlSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void verify_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<uint>("index");
        // "ok" (the certificates of the key info), "whole" (ok and over the whole document), "none" (no such
        // signature), else a regular expression that the failure's developer message must match
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("xsecCheckSig"); // XML-Security-C's own checker on signature 0; -1: not asked

        const QByteArray plain = sampleDescriptor();
        const QByteArray whole = sign(plain, wholeDocument);
        const QByteArray byId = sign(plain, bySignedDataId);
        // Either reference form may be named in a digest failure; the pattern is anchored only at
        // its start.
        const QString digestFailed = QStringLiteral("^Reference URI=\"(#sd)?\" failed to verify");
        // The coverage refusal names the signature by its index.
        const QString notCovered = QStringLiteral("^Signature #\\d+ does not cover the signed element$");

        // A last column of 0 marks documents the library accepts, 1 those it refuses, so a row
        // pairing 0 with a refusal shows a rule only verify applies.
        QTest::newRow("whole document") << whole << 0u << "whole" << 0;
        QTest::newRow("by Id of SignedData") << byId << 0u << "ok" << 0;
        // A reference to the root's Id covers SignedData as a descendant, which verify accepts.
        QTest::newRow("by Id of the root, an ancestor") << sign(
                sampleDescriptor(
                        QStringLiteral("sk.orvena.app.test"), QStringLiteral("1.2.3"), QStringLiteral("Id=\"root\"")),
                QStringLiteral("#root")) << 0u << "ok" << 0;
        // Without a signature, verify succeeds with no certificates, which is how none rows differ
        // from failures.
        QTest::newRow("no signature") << plain << 0u << "none" << -1;
        // An index past the last signature also gives success with an empty list.
        QTest::newRow("index past the last") << byId << 1u << "none" << -1;
        QTest::newRow("empty document") << QByteArray() << 0u << "none" << -1;

        // One changed character in the signed content breaks its digest.
        QTest::newRow("changed character in SignedData, by Id")
                << replaced(byId, "<Version>1.2.3<", "<Version>1.2.4<") << 0u << digestFailed << 1;
        QTest::newRow("changed character in SignedData, whole document")
                << replaced(whole, "<Version>1.2.3<", "<Version>1.2.4<") << 0u << digestFailed << 1;
        // Under a whole-document reference the root's attributes are signed too, so changing the
        // href fails the digest.
        QTest::newRow("changed root href, whole document")
                << replaced(sign(sampleDescriptor(QStringLiteral("sk.orvena.app.test"), QStringLiteral("1.2.3"),
                                         QStringLiteral("href=\"http://127.0.0.1/a/\"")),
                                    wholeDocument),
                           "http://127.0.0.1/a/", "http://127.0.0.1/b/")
                << 0u << digestFailed << 1;
        // The first certificate listed supplies the key, so an intermediate first makes SignedInfo
        // validation fail.
        QTest::newRow("wrong certificate order in the key info")
                << sign(plain, bySignedDataId, { QStringLiteral("intermediate"), QStringLiteral("signer") }) << 0u
                << "^Validation of <SignedInfo> failed" << 1;
        // Another signer's certificate first fails the same way, even with the real signer listed
        // second.
        QTest::newRow("another signer's certificate first")
                << sign(plain, bySignedDataId, { QStringLiteral("signer-plain"), QStringLiteral("signer") }) << 0u
                << "^Validation of <SignedInfo> failed" << 1;

        // Puts the same Base64 text in every certificate element; the row expects it not to decode
        // as a certificate, leaving the key info empty.
        const QByteArray undecodable = regexReplaced(byId, QStringLiteral("<X509Certificate>[^<]*</X509Certificate>"),
                QStringLiteral("<X509Certificate>bm90IGEgY2VydGlmaWNhdGU=</X509Certificate>"));
        QTest::newRow("undecodable certificates") << undecodable << 0u << "^KeyInfo is empty$" << -1;
        const QByteArray notBase64 = regexReplaced(byId, QStringLiteral("<X509Certificate>[^<]*</X509Certificate>"),
                QStringLiteral("<X509Certificate>@@@</X509Certificate>"));
        // Text that is not Base64 at all ends the same way.
        QTest::newRow("certificate text not Base64") << notBase64 << 0u << "^KeyInfo is empty$" << -1;
        const QByteArray keyName = regexReplaced(byId, QStringLiteral("<KeyInfo>.*</KeyInfo>"),
                QStringLiteral("<KeyInfo><KeyName>signer</KeyName></KeyInfo>"));
        // A key info holding only a key name yields no certificates, which verify refuses as
        // empty.
        QTest::newRow("key name only") << keyName << 0u << "^KeyInfo is empty$" << -1;

        // What the signature covers.
        const QByteArray withOther = replaced(plain, "<Dependencies/>", "<Other Id=\"other\"><Id>x</Id></Other>");
        // The library accepts a signature over Other, but verify refuses it because SignedData
        // lies outside what it covers.
        QTest::newRow("signature over another element")
                << sign(withOther, QStringLiteral("#other")) << 0u << notCovered << 0;
        // Wrapping SignedData changes the signed document, so the digest itself fails.
        QTest::newRow("SignedData moved, whole document")
                << replaced(replaced(whole, "  <SignedData Id=\"sd\">", "  <Wrapper><SignedData Id=\"sd\">"),
                           "</SignedData>", "</SignedData></Wrapper>")
                << 0u << digestFailed << 1;
        // With a second SignedData, signedElementOf finds no single one, and verify reports the
        // null element as not covered.
        const QByteArray duplicate = "<SignedData><Information><Id>sk.orvena.evil</Id></Information></SignedData>";
        QTest::newRow("SignedData duplicated, by Id")
                << replaced(byId, "<Dependencies/>", "<Dependencies/>" + duplicate) << 0u << notCovered << 0;
        // Under a whole-document reference the inserted element already breaks the digest, and
        // that failure is reported.
        QTest::newRow("SignedData duplicated, whole document")
                << replaced(whole, "<Dependencies/>", "<Dependencies/>" + duplicate) << 0u << digestFailed << 1;
        // A decoy carrying the signed element's Id: the library resolves the first in document order, and the
        // coverage rule follows the library, not a second lookup of its own.
        const QByteArray signedOther = sign(
                replaced(replaced(plain, "<SignedData Id=\"sd\">", "<Other Id=\"sd\">"), "</SignedData>", "</Other>"),
                bySignedDataId);
        // Signed content sits in Other with Id sd; a later SignedData reusing the Id is not the
        // element the reference resolved, so verify refuses it as not covered.
        QTest::newRow("decoy SignedData with the Id, after the signed element") << replaced(signedOther,
                "<Dependencies/>",
                "<Dependencies/><SignedData Id=\"sd\"><Information><Id>sk.orvena.evil</Id>"
                "</Information></SignedData>") << 0u << notCovered << 0;
        // Placed first in document order, the decoy is what the library resolves for sd, so the
        // digest no longer matches.
        QTest::newRow("decoy SignedData with the Id, before the signed element") << replaced(signedOther,
                "  <Other Id=\"sd\">",
                "<SignedData Id=\"sd\"><Information><Id>sk.orvena.evil</Id></Information></SignedData>"
                "<Other Id=\"sd\">") << 0u << digestFailed << 1;
        // Builds a reference whose XPath transform leaves every Information element and its
        // descendants out of the digest.
        SignOptions xpath;
        xpath.referenceUri = bySignedDataId;
        xpath.extraTransforms
                = QStringLiteral("<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                                 "<XPath>not(ancestor-or-self::*[local-name()='Information'])</XPath></Transform>");
        const QByteArray filtered = signXml(plain, xpath);
        // The transformed fixture must sign before its row is built.
        QVERIFY(!filtered.isEmpty());
        // The fixture is altered after signing, and verify refuses the XPath transform itself, so
        // the change is never judged by its digest.
        QTest::newRow("reference with an XPath transform leaving Information out")
                << replaced(filtered, "<Version>1.2.3<", "<Version>6.6.6<") << 0u
                << "^Signature #0 has the transform \"http://www\\.w3\\.org/TR/1999/REC-xpath-19991116\", which is "
                   "not allowed$"
                << -1;
        // The URI attribute is removed after signing, leaving a reference verify refuses outright.
        QTest::newRow("reference without URI")
                << sign(replaced(plain, "<Dependencies/>", ""), QStringLiteral("#sd")).replace("URI=\"#sd\"", "") << 0u
                << "^Signature #0 has a reference without URI$" << -1;

        // The enveloped-signature transform leaves the signature out of the digest wherever it stands, so a
        // signature moved into the content still verifies for the library, and its Object is content nobody
        // signed. Only a signature directly below the root counts.
        const QString notAtRoot = QStringLiteral("^Signature #0 is not a direct child of the root element$");
        // Content injected along with each moved signature.
        const QByteArray injected = "<Action xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><Id>evil</Id>"
                                    "<Path>/bin/sh</Path></Action>";
        // Each row moves the signature to just after one opening tag, for both reference forms,
        // and expects the library to accept (code 0) while verify refuses.
        for (const QByteArray &place : { QByteArray("<SignedData Id=\"sd\">"), QByteArray("<Information>"),
                     QByteArray("<Resources>"), QByteArray("<Actions>"), QByteArray("<Action>") }) {
            for (const auto &[kind, signedXml] : { std::pair{ "whole document", whole }, std::pair{ "by Id", byId } }) {
                QTest::addRow("signature moved after %s, %s", place.constData(), kind)
                        << kavlo::test::moveSignature(signedXml, place, injected) << 0u << notAtRoot << 0;
            }
        }
        // The empty Dependencies is written as an open and close pair so there is an opening tag
        // to move the signature after.
        QTest::newRow("signature moved into Dependencies, outside what #sd covers") << kavlo::test::moveSignature(
                replaced(byId, "<Dependencies/>", "<Dependencies></Dependencies>"), "<Dependencies>", "")
                                                                                    << 0u << notAtRoot << 0;
        // A second, unsigned signature inside the content is part of what the real one digests.
        QTest::newRow("extra signature inside the content, real one at the root") << replaced(byId, "<Actions>",
                "<Actions><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><Object>" + injected
                        + "</Object></Signature>") << 1u << digestFailed << -1;

        // A copy of a signature counts for nothing: it is refused before anything is digested.
        const qsizetype start = byId.lastIndexOf("<Signature ");
        // end points just past the last closing Signature tag, so the range from start to end
        // spans that signature exactly.
        const qsizetype end = byId.indexOf("</Signature>", start) + qsizetype(strlen("</Signature>"));
        // Inserts a byte-for-byte copy right after the original.
        const QByteArray copied = QByteArray(byId).insert(end, byId.mid(start, end - start));
        // The first of the pair still verifies.
        QTest::newRow("signature and its copy: the first") << copied << 0u << "ok" << -1;
        // The copy is refused as a repeat, named by both indexes.
        QTest::newRow("signature and its copy: the copy")
                << copied << 1u << "^Signature #1 repeats signature #0$" << -1;
        // Even with altered content the repeat refusal comes first, so no digest failure is
        // reported.
        QTest::newRow("copy over altered content") << replaced(copied, "<Version>1.2.3<", "<Version>6.6.6<") << 1u
                                                   << "^Signature #1 repeats signature #0$" << -1;

        // Limits checked before the library digests anything.
        SignOptions bomb;
        bomb.referenceUri = wholeDocument;
        // One thousand references exceed the limit of 4 quoted in the message.
        bomb.referenceCount = 1000;
        QTest::newRow("reference bomb") << kavlo::test::signFixture(plain, bomb) << 0u
                                        << "^Signature #0 has 1000 references, more than 4$" << -1;
        // Exactly MaxReferencesPerSignature references still verifies, so the limit is inclusive.
        bomb.referenceCount = int(XmlDocument::MaxReferencesPerSignature);
        QTest::newRow("references at the limit") << kavlo::test::signFixture(plain, bomb) << 0u << "whole" << 0;
        SignOptions transforms;
        transforms.referenceUri = bySignedDataId;
        const QString c14n = QStringLiteral("<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>");
        // The reference already carries two transforms, as the next row's count shows: two extra
        // give four, at the limit, and three give five.
        transforms.extraTransforms = c14n.repeated(2);
        QTest::newRow("transforms at the limit") << kavlo::test::signFixture(plain, transforms) << 0u << "ok" << 0;
        transforms.extraTransforms = c14n.repeated(3);
        QTest::newRow("transforms beyond the limit")
                << kavlo::test::signFixture(plain, transforms) << 0u
                << "^Signature #0 has a reference with 5 transforms, more than 4$" << -1;
        QStringList manyCertificates{ QStringLiteral("signer") };
        // The signer plus eight intermediates makes nine certificates, one over the limit of 8.
        for (int i = 0; i < 8; ++i)
            manyCertificates << QStringLiteral("intermediate");
        QTest::newRow("certificates beyond the limit") << sign(plain, bySignedDataId, manyCertificates) << 0u
                                                       << "^Signature #0 lists 9 certificates, more than 8$" << -1;
        // A fragment-pointer URI is refused as a reference form, with the URI quoted in the
        // message.
        QTest::newRow("reference to a fragment pointer")
                << sign(plain, QStringLiteral("#xpointer(/)")) << 0u
                << "^Signature #0 has a reference to \"#xpointer\\(/\\)\"$" << -1;

        // Two signatures, each checked on its own.
        const QByteArray twice = sign(sign(withOther, QStringLiteral("#other")), bySignedDataId);
        // Each index is judged on its own: the first signature fails coverage without affecting
        // the second.
        QTest::newRow("two signatures: first over another element") << twice << 0u << notCovered << -1;
        QTest::newRow("two signatures: second over SignedData") << twice << 1u << "ok" << -1;
        QTest::newRow("two signatures: third") << twice << 2u << "none" << -1;
    }

    void verify()
    {
        QFETCH(QByteArray, xml);
        QFETCH(uint, index);
        QFETCH(QString, expected);
        QFETCH(int, xsecCheckSig);

        const Checked checked = check(xml, index);
        const Result<QList<QSslCertificate>> &r = checked.result;
        // A none row means success with an empty certificate list.
        if (expected == QLatin1String("none")) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            QVERIFY(r.value.isEmpty());
        } else if (expected == QLatin1String("ok") || expected == QLatin1String("whole")) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            // Success returns the key info certificates in order, signer first, then intermediate.
            QCOMPARE(r.value.size(), 2);
            QCOMPARE(r.value.at(0), pkiCertificate(QStringLiteral("signer")));
            QCOMPARE(r.value.at(1), pkiCertificate(QStringLiteral("intermediate")));
            QCOMPARE(checked.wholeDocument, expected == QLatin1String("whole"));
        } else {
            QVERIFY(r.isError());
            // A failed verify never reports whole-document coverage.
            QVERIFY(!checked.wholeDocument);
            // Failures carry only a developer message and no user message.
            QVERIFY(r.userMessage().isEmpty());
            QVERIFY2(r.devMessage().contains(QRegularExpression(expected)), qPrintable(r.devMessage()));
        }
        // Compares with the library's own checker run on the same bytes.
        if (xsecCheckSig >= 0)
            QCOMPARE(kavlo::test::xsecCheckSig(xml), xsecCheckSig);
    }

    void signerCheckBeforeDigests_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("accept");
        // Rows give the fixture, the callback's answer, how many calls are expected, the whole
        // flag it must receive, and the expected outcome.
        QTest::addColumn<int>("asked"); // how often the signer check ran
        QTest::addColumn<bool>("wholeDocument"); // what it was told
        QTest::addColumn<QString>("expected"); // "ok" or a regular expression for the failure

        const QByteArray plain = sampleDescriptor();
        const QByteArray byId = sign(plain, bySignedDataId);
        const QByteArray altered = replaced(byId, "<Version>1.2.3<", "<Version>1.2.4<");
        // An accepted signer: the callback runs once and is told the reference is not to the whole
        // document.
        QTest::newRow("accepted") << byId << true << 1 << false << "ok";
        QTest::newRow("accepted, whole document") << sign(plain, wholeDocument) << true << 1 << true << "ok";
        // Refused before the altered content is digested, or the digest failure would be reported.
        QTest::newRow("refused, altered content")
                << altered << false << 1 << false << "^Signer of signature #0 refused$";
        // Once the signer is accepted, the altered content fails its digest as usual.
        QTest::newRow("accepted, altered content")
                << altered << true << 1 << false << "^Reference URI=\"#sd\" failed to verify";
        // A bad signature value fails before the callback, which therefore never runs.
        QTest::newRow("forged signature value: never asked")
                << sign(plain, bySignedDataId, { QStringLiteral("signer-plain"), QStringLiteral("signer") }) << true
                << 0 << false << "^Validation of <SignedInfo> failed";
        const QByteArray withOther = replaced(plain, "<Dependencies/>", "<Other Id=\"other\"/>");
        // A coverage refusal also comes before the callback.
        QTest::newRow("not covering: never asked") << sign(withOther, QStringLiteral("#other")) << true << 0 << false
                                                   << "^Signature #0 does not cover the signed element$";
    }

    void signerCheckBeforeDigests()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, accept);
        QFETCH(int, asked);
        QFETCH(bool, wholeDocument);
        QFETCH(QString, expected);

        const Result<XmlDocument *> parsed = XmlDocument::newInstance(xml);
        QVERIFY(parsed.isSuccess());
        std::unique_ptr<XmlDocument> document(parsed.value);
        int calls = 0;
        bool toldWhole = false;
        QList<QSslCertificate> told;
        // Records each call's arguments and answers with the row's accept value.
        const XmlDocument::SignerCheck signerCheck = [&](const QList<QSslCertificate> &certificates, bool whole) {
            ++calls;
            told = certificates;
            toldWhole = whole;
            return accept;
        };
        const Result<QList<QSslCertificate>> r
                = document->verify(0, signedElementOf(document.get()), nullptr, signerCheck);
        QCOMPARE(calls, asked);
        if (asked > 0) {
            QCOMPARE(toldWhole, wholeDocument);
            QCOMPARE(told,
                    QList<QSslCertificate>({ pkiCertificate(QStringLiteral("signer")),
                            pkiCertificate(QStringLiteral("intermediate")) }));
        }
        if (expected == QLatin1String("ok")) {
            QVERIFY2(r.isSuccess(), qPrintable(r.devMessage()));
            // On success verify returns the same list the callback was given.
            QCOMPARE(r.value, told);
        } else {
            QVERIFY(r.isError());
            QVERIFY2(r.devMessage().contains(QRegularExpression(expected)), qPrintable(r.devMessage()));
        }
    }

    void certificatesFromKeyInfo()
    {
        // A null key info list yields no certificates.
        QCOMPARE(XmlDocument::getCertificatesFromKeyInfo(nullptr).value.size(), 0);

        // X.509 data items in order, a key name between them left out. (The library itself refuses undecodable
        // certificate data as the list is built.)
        const Result<XmlDocument *> parsed = XmlDocument::newInstance(QByteArray());
        QVERIFY(parsed.isSuccess());
        std::unique_ptr<XmlDocument> document(parsed.value);
        // Builds a key info list directly on an empty document, without signing anything.
        XSECEnv env(document->raw());
        DSIGKeyInfoList list(&env);
        list.createKeyInfo();
        const QString signer = QString::fromLatin1(pkiCertificate(QStringLiteral("signer")).toDer().toBase64());
        const QString intermediate
                = QString::fromLatin1(pkiCertificate(QStringLiteral("intermediate")).toDer().toBase64());
        list.appendX509Data()->appendX509Certificate(kavlo::xml::toXmlCh(signer));
        // A key name sits between the two data items and is expected to be skipped.
        list.appendKeyName(u"name");
        DSIGKeyInfoX509 *second = list.appendX509Data();
        second->appendX509Certificate(kavlo::xml::toXmlCh(intermediate));

        const Result<QList<QSslCertificate>> r = XmlDocument::getCertificatesFromKeyInfo(&list);
        QVERIFY(r.isSuccess());
        // Certificates come back in item order, one from each data item.
        QCOMPARE(r.value,
                QList<QSslCertificate>(
                        { pkiCertificate(QStringLiteral("signer")), pkiCertificate(QStringLiteral("intermediate")) }));
    }

    void keyFromTheFirstOfSeveralDataItems()
    {
        // Two X.509 data items of one certificate each: the key of the first counts.
        QByteArray xml = sign(sampleDescriptor(), bySignedDataId, { QStringLiteral("signer-plain") });
        const QString item = QString::fromLatin1(pkiCertificate(QStringLiteral("signer")).toDer().toBase64());
        // Appends a second data item with the real signer's certificate after the one holding
        // signer-plain.
        xml.replace("</X509Data></KeyInfo>",
                "</X509Data><X509Data><X509Certificate>" + item.toLatin1() + "</X509Certificate></X509Data></KeyInfo>");
        const Checked checked = check(xml, 0);
        // The key of the first item, signer-plain, is used, so SignedInfo validation fails
        // although the real signer's certificate is present.
        QVERIFY(checked.result.isError());
        QVERIFY2(checked.result.devMessage().startsWith(QLatin1String("Validation of <SignedInfo> failed")),
                qPrintable(checked.result.devMessage()));
    }

    void keyInfoResolver_data()
    {
        QTest::addColumn<QStringList>("keyInfo");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("signer first") << QStringList{ QStringLiteral("signer"), QStringLiteral("intermediate") }
                                      << true;
        QTest::newRow("another certificate first")
                << QStringList{ QStringLiteral("signer-plain"), QStringLiteral("signer") } << false;
    }

    // Drives the resolver through the library directly: loads the first signature, resolves a key
    // from its key info and verifies with that key.
    void keyInfoResolver()
    {
        QFETCH(QStringList, keyInfo);
        QFETCH(bool, verifies);
        const QByteArray xml = sign(sampleDescriptor(), wholeDocument, keyInfo);
        const Result<XmlDocument *> parsed = XmlDocument::newInstance(xml);
        QVERIFY(parsed.isSuccess());
        std::unique_ptr<XmlDocument> document(parsed.value);

        XSECProvider provider;
        DSIGSignature *signature = provider.newSignatureFromDOM(document->raw(),
                document->raw()->getElementsByTagNameNS(u"http://www.w3.org/2000/09/xmldsig#", u"Signature")->item(0));
        signature->load();
        const KeyInfoResolver resolver;
        XSECCryptoKey *key = resolver.resolveKey(signature->getKeyInfoList());
        // A key is resolved even when the first certificate is the wrong one; only the library's
        // verify tells the rows apart.
        QVERIFY(key);
        signature->setSigningKey(key);
        QCOMPARE(signature->verify(), verifies);
        // The signature is released to the provider that created it.
        provider.releaseSignature(signature);

        // A null key info list gives no key.
        QVERIFY(!resolver.resolveKey(nullptr));
        // clone returns a new object of the same resolver type, owned here by the unique_ptr.
        std::unique_ptr<XSECKeyInfoResolver> clone(resolver.clone());
        QVERIFY(dynamic_cast<KeyInfoResolver *>(clone.get()));
    }

    void outsideUrisAreNeverFetched_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("RetrievalMethod in the key info") << "retrieval";
        QTest::newRow("external Reference") << "reference";
        QTest::newRow("external Reference, whole document signature") << "reference-whole";
    }

    void outsideUrisAreNeverFetched()
    {
        QFETCH(QString, what);
        // Any fetch of an outside URI would connect to this local listener, so a pending
        // connection would prove a fetch.
        QTcpServer listener;
        // Listens on any free loopback port; the URL below carries the port chosen.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QByteArray url = QStringLiteral("http://127.0.0.1:%1/fetched").arg(listener.serverPort()).toLatin1();

        QByteArray xml
                = sign(sampleDescriptor(), what == QLatin1String("reference-whole") ? wholeDocument : bySignedDataId);
        if (what == QLatin1String("retrieval")) {
            // Inserts a RetrievalMethod pointing at the listener as the first key info item.
            xml.replace("<KeyInfo>",
                    "<KeyInfo><RetrievalMethod URI=\"" + url
                            + "\" Type=\"http://www.w3.org/2000/09/xmldsig#X509Data\"/>");
        } else {
            // Adds a reference to the listener's URL after signing; the expected refusal shows
            // verify rejects it before its digest value is checked.
            xml.replace("</SignedInfo>",
                    "<Reference URI=\"" + url
                            + "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                              "<DigestValue>AAAA</DigestValue></Reference></SignedInfo>");
        }
        const Checked checked = check(xml, 0);
        QVERIFY(checked.result.isError());
        // The resolver refuses what the library would fetch; an external reference does not get that far.
        const QString refusal = what == QLatin1String("retrieval")
                ? QStringLiteral("External URI refused")
                : QStringLiteral("Signature #0 has a reference to \"%1\"").arg(QString::fromLatin1(url));
        QVERIFY2(checked.result.devMessage().contains(refusal), qPrintable(checked.result.devMessage()));
        // A connection would already sit in the listen queue once verify has returned.
        QVERIFY(!listener.waitForNewConnection(200));
        // Nothing is queued either, so no connection was ever attempted.
        QVERIFY(!listener.hasPendingConnections());
    }
};

KAVLO_TEST_MAIN(TestXmlSignature)
#include "tst_xmlsignature.moc"
