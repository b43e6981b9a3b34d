// The trust gate against the libraries it is built on: loading a typical signed descriptor of about 10 KB
// (parse, signature check, coverage, chain and publisher checks) beside a plain Xerces parse plus an
// XML-Security-C verification with the same key. Run by hand: the goal is at most 1.5 times the plain calls.
#include "descriptorsigner.h"
#include "vexofile.h"
#include "xmldocument.h"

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
    if (XmlDocument::init().isError() || signedDescriptor().isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
