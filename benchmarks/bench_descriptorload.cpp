// The trust gate against the libraries it is built on, run by hand:
// - loading a typical signed descriptor of about 10 KB (parse, signature check, coverage, chain and publisher
//   checks) beside a plain Xerces parse plus an XML-Security-C verification with the same key; goal: at most 1.5
//   times the plain calls;
// - refusing hostile descriptors of the largest size a download may have, beside a plain Xerces parse of the same
//   bytes; goal: at most 3 times the plain parse. "atLimits": as many signatures, references, transforms and
//   key-info certificates as the limits let through, every signature value valid, the signer untrusted.
//   "referenceBomb": one signature with thousands of references to the whole document. "trustedCopies": a
//   trusted publisher's signature copied up to the signature limit over altered content. "trustedDistinct":
//   signatures of different trusted publishers over altered content (signatures with the same reference share
//   its digest). "deep": nesting far beyond the depth limit, a namespace declared every 64 levels; "wide": one
//   element with thousands of namespace declarations and prefixed attributes. Both are refused before the parse,
//   and are measured against a plain parse of the largest document the shape limits still let through
//   ("plainParseLargestAccepted": every element at the depth limit, each with the most attributes and
//   declarations allowed); goal: within 3 times that parse and within 50 ms.
#include "descriptor/vexofile.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlshapecheck.h"
#include "descriptorsigner.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <benchmark/benchmark.h>
#include <memory>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoKey.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

namespace {

const QUrl loadUrl(QStringLiteral("http://127.0.0.1:8080/apps/test.xml"));

// The suite's sample descriptor grown to about 10 KB with further actions, signed over the whole document.
const QByteArray &signedDescriptor()
{
    static const QByteArray bytes = [] {
        QByteArray xml = kavlo::test::sampleDescriptor();
        QByteArray actions;
        for (int i = 0; actions.size() < 5600; ++i) {
            actions += QStringLiteral("      <Action platform=\"linux,mac\"><Id>tool%1</Id><Name>Tool %1</Name>"
                                      "<Name xml:lang=\"en\">Tool %1 (English)</Name><Path>${sk.orvena.app.test}/bin/"
                                      "tool%1</Path>\n        <Arguments><Argument>--mode=%1</Argument>"
                                      "<ForwardArguments from=\"1\"/></Arguments>\n        <EnvironmentVariables>"
                                      "<EnvironmentVariable name=\"TOOL\">%1</EnvironmentVariable>"
                                      "</EnvironmentVariables></Action>\n")
                               .arg(i)
                               .toUtf8();
        }
        xml.replace("    </Actions>", actions + "    </Actions>");
        return kavlo::test::signXml(xml);
    }();
    return bytes;
}

// A SignedData of about `size` bytes: the sample descriptor with further actions.
QByteArray paddedDescriptor(qsizetype size)
{
    QByteArray xml = kavlo::test::sampleDescriptor();
    QByteArray actions;
    const qsizetype wanted = size - xml.size();
    for (int i = 0; actions.size() < wanted; ++i) {
        actions += QStringLiteral("      <Action platform=\"linux,mac\"><Id>tool%1</Id><Name>Tool %1</Name>"
                                  "<Path>${sk.orvena.app.test}/bin/tool%1</Path>\n        <Arguments><Argument>"
                                  "--mode=%1</Argument><ForwardArguments from=\"1\"/></Arguments></Action>\n")
                           .arg(i)
                           .toUtf8();
    }
    xml.replace("    </Actions>", actions + "    </Actions>");
    return xml;
}

// Fills up to the download limit with padding inside SignedData, leaving room for what signing adds.
QByteArray filledToTheLimit(const QByteArray &signedXml)
{
    const qsizetype room = VexoFile::MaxDescriptorBytes - signedXml.size() - 16;
    return QByteArray(signedXml).replace("<Dependencies/>", "<Dependencies/><!--" + QByteArray(room, 'x') + "-->");
}

const QByteArray &hostileAtLimits()
{
    static const QByteArray bytes = [] {
        kavlo::test::SignOptions options;
        options.signer = QStringLiteral("signer-foreign");
        options.referenceCount = int(XmlDocument::MaxReferencesPerSignature);
        options.extraTransforms
                = QStringLiteral("<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>").repeated(2);
        for (unsigned int i = 0; i < XmlDocument::MaxKeyInfoCertificates; ++i)
            options.keyInfo << (i % 2 ? QStringLiteral("foreign-root") : QStringLiteral("signer-foreign"));
        options.keyInfo.first() = QStringLiteral("signer-foreign");
        QByteArray xml = paddedDescriptor(VexoFile::MaxDescriptorBytes - 64 * 1024);
        for (unsigned int i = 0; i < VexoFile::MaxSignaturesTried; ++i)
            xml = kavlo::test::signXml(xml, options);
        return xml;
    }();
    return bytes;
}

const QByteArray &referenceBomb()
{
    static const QByteArray bytes = [] {
        kavlo::test::SignOptions options;
        options.referenceCount = 2000;
        return filledToTheLimit(kavlo::test::signXml(kavlo::test::sampleDescriptor(), options));
    }();
    return bytes;
}

const QByteArray &trustedCopies()
{
    static const QByteArray bytes = [] {
        kavlo::test::SignOptions options;
        options.referenceUri = QStringLiteral("#sd");
        const QByteArray genuine
                = kavlo::test::signXml(paddedDescriptor(VexoFile::MaxDescriptorBytes - 64 * 1024), options);
        const qsizetype start = genuine.lastIndexOf("<Signature ");
        const qsizetype end = genuine.indexOf("</Signature>", start) + qsizetype(strlen("</Signature>"));
        const QByteArray signature = genuine.mid(start, end - start);
        QByteArray xml = genuine;
        for (unsigned int i = 1; i < VexoFile::MaxSignaturesTried; ++i)
            xml.insert(end, signature);
        return xml.replace("<Id>tool1</Id>", "<Id>tool9</Id>");
    }();
    return bytes;
}

// Signatures of as many different trusted signers as are tried, each over the content before it was altered.
const QByteArray &trustedDistinct()
{
    static const QByteArray bytes = [] {
        kavlo::test::SignOptions options;
        options.referenceUri = QStringLiteral("#sd");
        QByteArray xml = paddedDescriptor(VexoFile::MaxDescriptorBytes - 64 * 1024);
        const QStringList signers{ QStringLiteral("signer"), QStringLiteral("signer-plain"),
            QStringLiteral("signer-anyeku"), QStringLiteral("signer-r-idany") };
        for (unsigned int i = 0; i < VexoFile::MaxSignaturesTried; ++i) {
            options.signer = signers.at(int(i) % signers.size());
            xml = kavlo::test::signXml(xml, options);
        }
        return xml.replace("<Id>tool1</Id>", "<Id>tool9</Id>");
    }();
    return bytes;
}

// The sample descriptor with `content` put in before the root's end tag, unsigned.
QByteArray sampleWith(const QByteArray &content)
{
    QByteArray xml = kavlo::test::sampleDescriptor();
    return xml.insert(xml.lastIndexOf("</Vexo>"), content);
}

const QByteArray &deep()
{
    static const QByteArray bytes = [] {
        QByteArray open;
        const int levels = 140000;
        for (int i = 0; i < levels; ++i)
            open += i % 64 == 0 ? "<a xmlns=\"u" + QByteArray::number(i % 2) + "\">" : QByteArray("<a>");
        return sampleWith(open + QByteArray("</a>").repeated(levels)).left(VexoFile::MaxDescriptorBytes);
    }();
    return bytes;
}

const QByteArray &wide()
{
    static const QByteArray bytes = [] {
        QByteArray element("<Padding");
        for (int i = 0; element.size() < VexoFile::MaxDescriptorBytes - 4096; ++i) {
            const QByteArray n = QByteArray::number(i);
            element += " xmlns:p" + n + "=\"u" + n + "\" p" + n + ":x=\"\"";
        }
        return sampleWith(element + "/>");
    }();
    return bytes;
}

// Up to the download limit: blocks of elements down to the depth limit, the innermost one carrying as many
// attributes and namespace declarations as one element may have.
const QByteArray &largestAccepted()
{
    static const QByteArray bytes = [] {
        QByteArray inner("<b");
        for (int i = 0; i < XmlShapeCheck::MaxNamespaceDeclarationsPerElement; ++i)
            inner += " xmlns:p" + QByteArray::number(i) + "=\"u" + QByteArray::number(i) + "\"";
        for (int i = 0; i < XmlShapeCheck::MaxAttributesPerElement; ++i)
            inner += " p" + QByteArray::number(i % XmlShapeCheck::MaxNamespaceDeclarationsPerElement) + ":x"
                    + QByteArray::number(i) + "=\"v\"";
        inner += "/>";
        // The root and the padding element take two levels.
        const int levels = XmlShapeCheck::MaxElementDepth - 3;
        const QByteArray block = QByteArray("<a>").repeated(levels) + inner + QByteArray("</a>").repeated(levels);
        const QByteArray plain = sampleWith("<Padding></Padding>");
        const qsizetype blocks = (VexoFile::MaxDescriptorBytes - plain.size()) / block.size();
        return sampleWith("<Padding>" + block.repeated(blocks) + "</Padding>");
    }();
    return bytes;
}

void refuse(benchmark::State &state, const QByteArray &bytes)
{
    state.SetLabel(QStringLiteral("%1 bytes").arg(bytes.size()).toStdString());
    if (bytes.size() > VexoFile::MaxDescriptorBytes)
        state.SkipWithError("fixture larger than the download limit");
    for (auto _ : state) {
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        if (r.isSuccess())
            state.SkipWithError("hostile descriptor loaded");
        benchmark::DoNotOptimize(r.value.data());
    }
}

void plainParse(benchmark::State &state, const QByteArray &bytes)
{
    state.SetLabel(QStringLiteral("%1 bytes").arg(bytes.size()).toStdString());
    for (auto _ : state) {
        xercesc::XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(bytes.constData()), bytes.size(), "");
        parser.parse(source);
        benchmark::DoNotOptimize(parser.getDocument());
    }
}

void refuseAtLimits(benchmark::State &state)
{
    refuse(state, hostileAtLimits());
}
BENCHMARK(refuseAtLimits)->Unit(benchmark::kMillisecond);
void plainParseAtLimits(benchmark::State &state)
{
    plainParse(state, hostileAtLimits());
}
BENCHMARK(plainParseAtLimits)->Unit(benchmark::kMillisecond);

void refuseReferenceBomb(benchmark::State &state)
{
    refuse(state, referenceBomb());
}
BENCHMARK(refuseReferenceBomb)->Unit(benchmark::kMillisecond);
void plainParseReferenceBomb(benchmark::State &state)
{
    plainParse(state, referenceBomb());
}
BENCHMARK(plainParseReferenceBomb)->Unit(benchmark::kMillisecond);

void refuseTrustedCopies(benchmark::State &state)
{
    refuse(state, trustedCopies());
}
BENCHMARK(refuseTrustedCopies)->Unit(benchmark::kMillisecond);
void plainParseTrustedCopies(benchmark::State &state)
{
    plainParse(state, trustedCopies());
}
BENCHMARK(plainParseTrustedCopies)->Unit(benchmark::kMillisecond);

void refuseTrustedDistinct(benchmark::State &state)
{
    refuse(state, trustedDistinct());
}
BENCHMARK(refuseTrustedDistinct)->Unit(benchmark::kMillisecond);
void plainParseTrustedDistinct(benchmark::State &state)
{
    plainParse(state, trustedDistinct());
}
BENCHMARK(plainParseTrustedDistinct)->Unit(benchmark::kMillisecond);

void refuseDeep(benchmark::State &state)
{
    refuse(state, deep());
}
BENCHMARK(refuseDeep)->Unit(benchmark::kMillisecond);
void refuseWide(benchmark::State &state)
{
    refuse(state, wide());
}
BENCHMARK(refuseWide)->Unit(benchmark::kMillisecond);
void plainParseLargestAccepted(benchmark::State &state)
{
    const Result<XmlDocument *> accepted = XmlDocument::newInstance(largestAccepted());
    const std::unique_ptr<XmlDocument> owned(accepted.value);
    if (accepted.isError())
        state.SkipWithError(qPrintable(accepted.trace()));
    plainParse(state, largestAccepted());
}
BENCHMARK(plainParseLargestAccepted)->Unit(benchmark::kMillisecond);

void loadOnline(benchmark::State &state)
{
    const QByteArray &bytes = signedDescriptor();
    state.SetLabel(QStringLiteral("%1 bytes").arg(bytes.size()).toStdString());
    for (auto _ : state) {
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        if (r.isError())
            state.SkipWithError(qPrintable(r.trace()));
        benchmark::DoNotOptimize(r.value.data());
    }
}
BENCHMARK(loadOnline)->Unit(benchmark::kMicrosecond);

void plainParseAndVerify(benchmark::State &state)
{
    const QByteArray &bytes = signedDescriptor();
    // The same key the load takes: that of the key info's first certificate, made once.
    const QByteArray pem
            = QSslCertificate::fromPath(kavlo::test::pkiPath(QStringLiteral("signer.pem"))).first().toPem();
    const std::unique_ptr<XSECCryptoX509> x509(XSECPlatformUtils::g_cryptoProvider->X509());
    x509->loadX509PEM(pem.constData(), static_cast<unsigned int>(pem.size()));
    const std::unique_ptr<XSECCryptoKey> key(x509->clonePublicKey());

    for (auto _ : state) {
        xercesc::XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(bytes.constData()), bytes.size(), "");
        parser.parse(source);
        xercesc::DOMDocument *document = parser.getDocument();
        xercesc::DOMNode *node
                = document->getElementsByTagNameNS(u"http://www.w3.org/2000/09/xmldsig#", u"Signature")->item(0);
        XSECProvider provider;
        DSIGSignature *signature = provider.newSignatureFromDOM(document, node);
        signature->load();
        signature->setSigningKey(key->clone());
        const bool ok = signature->verify();
        provider.releaseSignature(signature);
        if (!ok)
            state.SkipWithError("plain verification failed");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(plainParseAndVerify)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (XmlDocument::init().isError() || signedDescriptor().isEmpty() || hostileAtLimits().isEmpty()
            || referenceBomb().isEmpty() || trustedCopies().isEmpty() || trustedDistinct().isEmpty() || deep().isEmpty()
            || wide().isEmpty() || largestAccepted().isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
