/*
 * Builds signed descriptor fixtures for the tests. sampleDescriptor produces unsigned XML. signXml
 * places an empty XML-DSig Signature template before the root's closing tag, has the xmlsec1 tool
 * fill in digests and signature value in a temporary folder, then rewrites the KeyInfo with
 * certificates read from the test PKI. moveSignature and replaced edit signed bytes afterwards to
 * make variants, and xsecCheckSig runs a second checker for comparison. signFixture,
 * pkiCertificate, moveSignature and replaced stop the program on failure; signXml and xsecCheckSig
 * report it through their return value instead.
 */
#include "descriptorsigner.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace kavlo::test {

namespace {

// %1 receives the Reference elements. The empty SignatureValue is left for xmlsec1 to fill;
// signXml later replaces the whole KeyInfo.
const char *const signatureTemplate
        = R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>)"
          R"(<CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>)"
          R"(<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>)"
          R"(%1</SignedInfo><SignatureValue/>)"
          R"(<KeyInfo><X509Data/></KeyInfo></Signature>)";

// %1 is the escaped reference URI and %2 the transforms, which always come before the exclusive
// canonicalisation transform.
const char *const referenceTemplate = R"(<Reference URI="%1"><Transforms>%2)"
                                      R"(<Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms>)"
                                      R"(<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>)"
                                      R"(<DigestValue/></Reference>)";

// Must match the start tag that signatureTemplate writes, byte for byte, so moveSignature can find
// a signature made by signXml; a signature written with a prefix or other attributes is not found.
const QByteArray signatureStart = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";

// True only when the file opens, every byte is written and the flush succeeds; a short write
// counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// "--id-attr:Id ns:name" for every element that carries an Id attribute, so xmlsec1 resolves "#id".
QStringList idAttributeArguments(const QByteArray &xml)
{
    QStringList args;
    // Deduplicates by qualified element name, so several elements of one name with an Id attribute
    // produce one argument pair. For the sample descriptor the result is "--id-attr:Id" and
    // "<namespace>:SignedData".
    QSet<QString> seen;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || !reader.attributes().hasAttribute("Id"))
            continue;
        const QString ns = reader.namespaceUri().toString();
        // Elements without a namespace are named by their local name alone.
        const QString node = ns.isEmpty() ? reader.name().toString() : ns + QLatin1Char(':') + reader.name().toString();
        if (!seen.contains(node)) {
            seen.insert(node);
            args << QStringLiteral("--id-attr:Id") << node;
        }
    }
    return args;
}

// DER re-encoded as one base64 line, as X509Certificate expects. An unreadable file gives an empty
// string and so an empty X509Certificate element, without stopping the test.
QString certificateBase64(const QString &name)
{
    QFile f(pkiPath(name + QStringLiteral(".pem")));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QSslCertificate(f.readAll(), QSsl::Pem).toDer().toBase64());
}

} // namespace

// %3 gets a leading space only when rootAttributes is non-empty, so the default start tag has no
// stray space. Id and version are escaped, but rootAttributes go in unescaped. The empty sha256
// attribute is a placeholder that callers replace.
QByteArray sampleDescriptor(const QString &id, const QString &version, const QString &rootAttributes)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Vexo xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"%3>\n"
                          "  <SignedData Id=\"sd\">\n"
                          "    <Information>\n"
                          "      <Id>%1</Id>\n"
                          "      <Version>%2</Version>\n"
                          "      <Name>Test App</Name>\n"
                          "      <Name xml:lang=\"en\">Test App EN</Name>\n"
                          "      <Vendor>Orvena Test Vendor</Vendor>\n"
                          "      <Comment>A descriptor of the test suite, padded to the usual size.</Comment>\n"
                          "    </Information>\n"
                          "    <Resources>\n"
                          "      <Archive sha256=\"\">app.zip</Archive>\n"
                          "    </Resources>\n"
                          "    <Actions>\n"
                          "      <Action><Id>run</Id><Name>Run</Name><Path>${sk.orvena.app.test}/bin/app</Path>\n"
                          "        <Arguments><Argument>--start</Argument><ForwardArguments/></Arguments>\n"
                          "      </Action>\n"
                          "    </Actions>\n"
                          "  </SignedData>\n"
                          "  <Dependencies/>\n"
                          "</Vexo>\n")
            .arg(id.toHtmlEscaped(), version.toHtmlEscaped(),
                    rootAttributes.isEmpty() ? QString() : QLatin1Char(' ') + rootAttributes)
            .toUtf8();
}

QString pkiPath(const QString &fileName)
{
    // Adjacent literals join at compile time with the data folder the build defines.
    return QStringLiteral(KAVLO_TEST_DATA_DIR "/pki/") + fileName;
}

QSslCertificate pkiCertificate(const QString &name)
{
    QFile f(pkiPath(name + QStringLiteral(".pem")));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test PKI file %s", qPrintable(name));
    // Content that does not parse as PEM yields a null certificate rather than stopping.
    return QSslCertificate(f.readAll(), QSsl::Pem);
}

QByteArray signXml(const QByteArray &xml, const SignOptions &options)
{
    // The last "</" is taken as the root's closing tag, so inserting there makes the signature the
    // root's last child. A document without any closing tag, such as a self-closing root, gives
    // empty bytes.
    const int rootEnd = xml.lastIndexOf("</");
    if (rootEnd < 0)
        return QByteArray();
    // Enveloped always: the reference may name an ancestor of the signature.
    const QString transforms
            = QStringLiteral("<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>")
            + options.extraTransforms;
    const QString reference
            = QString::fromLatin1(referenceTemplate).arg(options.referenceUri.toHtmlEscaped(), transforms);
    const QByteArray signature
            = QString::fromLatin1(signatureTemplate).arg(reference.repeated(options.referenceCount)).toUtf8();
    const QByteArray unsignedXml = xml.left(rootEnd) + signature + xml.mid(rootEnd);

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.xml"));
    const QString out = dir.filePath(QStringLiteral("out.xml"));
    if (!dir.isValid() || !writeFile(in, unsignedXml))
        return QByteArray();

    // --privkey-pem takes "key,certificate". The XPath picks the last Signature in document order,
    // which is the one just appended, so earlier signatures are left alone.
    QStringList args{ QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
        pkiPath(options.signer + QStringLiteral(".key")) + QLatin1Char(',')
                + pkiPath(options.signer + QStringLiteral(".pem")),
        QStringLiteral("--node-xpath"), QStringLiteral("(//*[local-name()='Signature'])[last()]") };
    // Id arguments come from the document with the template already in it.
    args << idAttributeArguments(unsignedXml) << QStringLiteral("--output") << out << in;
    QProcess xmlsec;
    xmlsec.setProcessChannelMode(QProcess::MergedChannels);
    xmlsec.start(QStringLiteral("xmlsec1"), args);
    // Waits up to 120 s. Channels are merged, so the warning also shows the tool's error output; a
    // timeout, crash or non-zero exit gives empty bytes.
    if (!xmlsec.waitForFinished(120000) || xmlsec.exitStatus() != QProcess::NormalExit || xmlsec.exitCode() != 0) {
        qWarning() << "xmlsec1 failed:" << args << xmlsec.readAll();
        return QByteArray();
    }
    QFile signedFile(out);
    if (!signedFile.open(QIODevice::ReadOnly))
        return QByteArray();
    QString text = QString::fromUtf8(signedFile.readAll());

    // The key info is outside what the signature covers, so it can list any certificates in any order.
    const QStringList names = options.keyInfo.isEmpty() ? QStringList{ options.signer, QStringLiteral("intermediate") }
                                                        : options.keyInfo;
    QString keyInfo = QStringLiteral("<KeyInfo><X509Data>");
    for (const QString &name : names)
        keyInfo += QStringLiteral("<X509Certificate>%1</X509Certificate>").arg(certificateBase64(name));
    keyInfo += QStringLiteral("</X509Data></KeyInfo>");
    // The last KeyInfo belongs to the signature just made, and its end is searched from there. For
    // example, start 100 and end 180 replace indexes 100 to 189, which ends with the 10-character
    // closing tag.
    const int start = text.lastIndexOf(QStringLiteral("<KeyInfo>"));
    const int end = text.indexOf(QStringLiteral("</KeyInfo>"), start);
    if (start < 0 || end < 0)
        return QByteArray();
    text.replace(start, end + int(strlen("</KeyInfo>")) - start, keyInfo);
    return text.toUtf8();
}

QByteArray moveSignature(const QByteArray &signedXml, const QByteArray &after, const QByteArray &objectContent)
{
    // The cut runs from the last signature's start tag up to, but not including, "</Signature>".
    // The Object and a new closing tag are appended, and the original element is then removed from
    // the document.
    const qsizetype start = signedXml.lastIndexOf(signatureStart);
    const qsizetype end = signedXml.indexOf("</Signature>", start);
    if (start < 0 || end < 0)
        qFatal("no signature to move");
    const QByteArray signature
            = signedXml.mid(start, end - start) + "<Object>" + objectContent + "</Object></Signature>";
    QByteArray xml = signedXml;
    xml.remove(start, end + qsizetype(strlen("</Signature>")) - start);
    // The search for `after` runs on the document without the signature, and the signature is
    // inserted directly after the first occurrence.
    const qsizetype at = xml.indexOf(after);
    if (at < 0)
        qFatal("fixture does not contain %s", after.constData());
    return xml.insert(at + after.size(), signature);
}

// Returns -1 when the temporary file cannot be written or the checker does not end normally within
// 120 s; otherwise the checker's exit code. "--id Id" names the attribute that same-document
// references resolve against.
int xsecCheckSig(const QByteArray &xml)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.xml"));
    if (!dir.isValid() || !writeFile(in, xml))
        return -1;
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("xsec-checksig"), { QStringLiteral("--id"), QStringLiteral("Id"), in });
    if (!check.waitForFinished(120000) || check.exitStatus() != QProcess::NormalExit)
        return -1;
    return check.exitCode();
}

QByteArray signFixture(const QByteArray &xml, const SignOptions &options)
{
    const QByteArray result = signXml(xml, options);
    if (result.isEmpty())
        qFatal("xmlsec1 could not sign a fixture");
    return result;
}

// Every occurrence of `from` is replaced, not only the first.
QByteArray replaced(QByteArray xml, const QByteArray &from, const QByteArray &to)
{
    if (!xml.contains(from))
        qFatal("fixture does not contain %s", from.constData());
    return xml.replace(from, to);
}

} // namespace kavlo::test
