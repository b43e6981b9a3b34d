#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace kavlo::test {

// A typical descriptor in the format's namespace: "SignedData" with Id "sd" holding the information (the suite
// signer's common name as Vendor), one archive and one action, and a "Dependencies" element outside it.
// `rootAttributes` are written into the root's start tag as they stand (for example an href).
QByteArray sampleDescriptor(const QString &id = QStringLiteral("sk.orvena.app.test"),
        const QString &version = QStringLiteral("1.2.3"), const QString &rootAttributes = QString());

// Path of a file of the test PKI (tests/data/pki).
QString pkiPath(const QString &fileName);

// A certificate of the test PKI by its name without ".pem"; stops the test program when the file is missing.
QSslCertificate pkiCertificate(const QString &name);

// How signXml signs: the key of `signer` (tests/data/pki/<signer>.key), a reference to the whole document ("")
// or to one element ("#" + its Id attribute), always with the enveloped-signature transform, and the
// certificates that the key info lists, in order (PKI names without ".pem"; empty: the signer, then the
// intermediate).
struct SignOptions
{
    QString signer = QStringLiteral("signer");
    QString referenceUri;
    QStringList keyInfo;
    // Further Transform elements, placed between the enveloped-signature and the canonicalisation transform.
    QString extraTransforms;
    // How many times the Reference stands in the signed info, each digested by the signer.
    int referenceCount = 1;
};

// Appends a signature as the root element's last child and has xmlsec1, an independent signer, fill it in.
// Earlier signatures stay. Returns empty bytes (and logs xmlsec1's output) when signing fails.
QByteArray signXml(const QByteArray &xml, const SignOptions &options = SignOptions());

// `signedXml` (as signXml made it) with its last signature moved from the end of the root to just after the first
// `after`, an Object holding `objectContent` appended to it. The enveloped-signature transform leaves the signature
// out of the digest wherever it stands, so the signature value and digests still match.
QByteArray moveSignature(const QByteArray &signedXml, const QByteArray &after, const QByteArray &objectContent);

// Exit code of XML-Security-C's own checker on the first signature (0 good, 1 bad, 2 error); it also takes the
// key from the first certificate of the key info.
int xsecCheckSig(const QByteArray &xml);

// signXml for fixtures: stops the test program when xmlsec1 cannot sign.
QByteArray signFixture(const QByteArray &xml, const SignOptions &options = SignOptions());

// `xml` with `from` replaced by `to`; stops the test program when `from` is missing, so that a fixture cannot
// silently stay as it was.
QByteArray replaced(QByteArray xml, const QByteArray &from, const QByteArray &to);

} // namespace kavlo::test
