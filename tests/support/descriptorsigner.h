#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kavlo::test {

// Path of a file of the test PKI (tests/data/pki).
QString pkiPath(const QString &fileName);

// How signXml signs: the key of `signer` (tests/data/pki/<signer>.key), a reference to the whole document
// ("", enveloped) or to one element ("#" + its Id attribute), and the certificates that the key info lists,
// in order (PKI names without ".pem"; empty: the signer, then the intermediate).
struct SignOptions
{
    QString signer = QStringLiteral("signer");
    QString referenceUri;
    QStringList keyInfo;
};

// Appends a signature as the root element's last child and has xmlsec1, an independent signer, fill it in.
// Earlier signatures stay. Returns empty bytes (and logs xmlsec1's output) when signing fails.
QByteArray signXml(const QByteArray &xml, const SignOptions &options = SignOptions());

// Exit code of XML-Security-C's own checker on the first signature (0 good, 1 bad, 2 error); it also takes the
// key from the first certificate of the key info.
int xsecCheckSig(const QByteArray &xml);

} // namespace kavlo::test
