#include "xmldocument.h"

#include "catchexceptions.h"
#include "checkedfileformattarget.h"
#include "myerrorhandler.h"
#include "nooutsideuriresolver.h"
#include "xmlstring.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/dsig/DSIGTransformC14n.hpp>
#include <xsec/dsig/DSIGTransformEnvelope.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoX509.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/transformers/TXFMBase.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

using namespace xercesc;
using kavlo::xml::toQString;
using kavlo::xml::toXmlCh;

namespace {

// Releases library objects that are freed by release() rather than delete.
struct Releaser
{
    template <typename P> void operator()(P *object) const { object->release(); }
};

} // namespace

XmlDocument::XmlDocument(DOMDocument *document) : m_document(document)
{ }

XmlDocument::~XmlDocument()
{
    if (m_document)
        m_document->release();
}

Result<> XmlDocument::init()
{
    try {
        XMLPlatformUtils::Initialize();
    } catch (const XMLException &e) {
        return failure(LOC, QStringLiteral("Xerces init error: ") + toQString(e.getMessage()));
    } catch (...) {
        return failure(LOC, QStringLiteral("Xerces init error"));
    }
    // Downloads go through the program's own network stack; the parser and the signature library never
    // fetch a URL themselves, whatever a document names.
    delete XMLPlatformUtils::fgNetAccessor;
    XMLPlatformUtils::fgNetAccessor = nullptr;
    try {
        XSECPlatformUtils::Initialise();
    } catch (const XMLException &e) {
        return failure(LOC, QStringLiteral("XML-Security-C init error: ") + toQString(e.getMessage()));
    } catch (...) {
        return failure(LOC, QStringLiteral("XML-Security-C init error"));
    }
    return success();
}

Result<XmlDocument *> XmlDocument::newInstance(const QByteArray &bytes)
{
    return kavlo::utils::catchExceptions<XmlDocument *>([&bytes]() -> Result<XmlDocument *> {
        if (bytes.isEmpty()) {
            DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(u"");
            if (!impl)
                return failure<XmlDocument *>(LOC, QStringLiteral("DOM implementation not found"));
            return success(new XmlDocument(impl->createDocument()));
        }

        // Descriptors and settings need neither a DTD nor entities. With grammar caching on, the parser
        // refuses an internal DTD subset, so a document cannot declare entities at all; an external DTD,
        // external entities and schemas are never loaded, and the security manager bounds expansion should
        // anything still expand.
        SecurityManager securityManager;
        MyErrorHandler errorHandler;
        XercesDOMParser parser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
        parser.setLoadSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setDoNamespaces(true);
        parser.setDoSchema(true);
        parser.cacheGrammarFromParse(true);
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setDisableDefaultEntityResolution(true);
        parser.setSecurityManager(&securityManager);
        parser.setErrorHandler(&errorHandler);

        MemBufInputSource source(
                reinterpret_cast<const XMLByte *>(bytes.constData()), static_cast<XMLSize_t>(bytes.size()), "", false);
        parser.parse(source);
        return success(new XmlDocument(parser.adoptDocument()));
    });
}

Result<> XmlDocument::writeToFile(const QString &path)
{
    return kavlo::utils::catchExceptions<void>([this, &path]() -> Result<> {
        DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
        if (!impl)
            return failure(LOC, QStringLiteral("DOM implementation not found"));
        std::unique_ptr<DOMLSSerializer, Releaser> serializer(
                static_cast<DOMImplementationLS *>(impl)->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
        if (!serializer)
            return failure(LOC, QStringLiteral("DOM serializer not found"));
        serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);

        CheckedFileFormatTarget target(path);
        std::unique_ptr<DOMLSOutput, Releaser> output(
                static_cast<DOMImplementationLS *>(impl)->createLSOutput(XMLPlatformUtils::fgMemoryManager));
        output->setByteStream(&target);
        if (!serializer->write(m_document, output.get()))
            return failure(LOC, QStringLiteral("DOM serializer could not write the document to \"%1\"").arg(path));
        target.close();
        return success();
    });
}

XmlElement XmlDocument::docElement() const
{
    return XmlElement(m_document->getDocumentElement());
}

XmlElement XmlDocument::createOrGetDocElement(const QString &namespaceUri, const QString &qualifiedName)
{
    if (!m_document->getDocumentElement())
        m_document->appendChild(m_document->createElementNS(toXmlCh(namespaceUri), toXmlCh(qualifiedName)));
    return docElement();
}

DOMNode *XmlDocument::findElementByTagnameNS(const QString &namespaceUri, const QString &localName) const
{
    DOMNodeList *list = m_document->getElementsByTagNameNS(toXmlCh(namespaceUri), toXmlCh(localName));
    return list && list->getLength() == 1 ? list->item(0) : nullptr;
}

QString XmlDocument::getTextValue(const QString &namespaceUri, const QString &localName) const
{
    DOMNodeList *list = m_document->getElementsByTagNameNS(toXmlCh(namespaceUri), toXmlCh(localName));
    if (!list || list->getLength() == 0)
        return QString();
    return toQString(list->item(0)->getTextContent());
}

namespace {

const XMLCh *const dsigNamespace = u"http://www.w3.org/2000/09/xmldsig#";

// Only canonicalisation and the enveloped-signature transform leave the referenced content as it stands.
bool hasOnlyPlainTransforms(const DSIGReference *reference)
{
    const DSIGTransformList *transforms = reference->getTransforms();
    if (!transforms)
        return true;
    for (DSIGTransformList::size_type i = 0; i < transforms->getSize(); ++i) {
        const DSIGTransform *t = transforms->item(i);
        if (!dynamic_cast<const DSIGTransformC14n *>(t) && !dynamic_cast<const DSIGTransformEnvelope *>(t))
            return false;
    }
    return true;
}

bool isSameOrAncestor(const xercesc::DOMNode *candidate, const xercesc::DOMNode *node)
{
    for (; node; node = node->getParentNode()) {
        if (node == candidate)
            return true;
    }
    return false;
}

// The node that the library resolves "#id" to: its own lookup, with the settings the check uses.
xercesc::DOMNode *resolveSameDocumentReference(xercesc::DOMDocument *document, const XMLCh *uri)
{
    XSECEnv env(document);
    env.setIdByAttributeName(true);
    NoOutsideUriResolver resolver;
    env.setURIResolver(&resolver);
    const std::unique_ptr<TXFMBase> base(DSIGReference::getURIBaseTXFM(document, uri, &env));
    return base ? base->getFragmentNode() : nullptr;
}

// Whether the signature's own key info holds a certificate that decodes.
bool keyInfoHasCertificate(xercesc::DOMNode *signatureNode)
{
    for (xercesc::DOMNode *child = signatureNode->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE
                || !XMLString::equals(child->getNamespaceURI(), dsigNamespace)
                || !XMLString::equals(child->getLocalName(), u"KeyInfo"))
            continue;
        xercesc::DOMNodeList *certificates
                = static_cast<xercesc::DOMElement *>(child)->getElementsByTagNameNS(dsigNamespace, u"X509Certificate");
        for (XMLSize_t i = 0; i < certificates->getLength(); ++i) {
            const QByteArray der
                    = QByteArray::fromBase64(kavlo::xml::toQString(certificates->item(i)->getTextContent()).toLatin1());
            if (!QSslCertificate::fromData(der, QSsl::Der).isEmpty())
                return true;
        }
    }
    return false;
}

// QSslCertificate::fromData of DER bytes, remembered for the few certificates that sign descriptors: with
// OpenSSL 3 each conversion costs two full parses, and every descriptor of a publisher carries the same ones.
// Keyed by the exact bytes, so the answer is the one a fresh parse would give.
QList<QSslCertificate> certificatesFromDer(const QByteArray &der)
{
    static QMutex mutex;
    static QHash<QByteArray, QList<QSslCertificate>> parsed;
    {
        const QMutexLocker locker(&mutex);
        const auto found = parsed.constFind(der);
        if (found != parsed.constEnd())
            return found.value();
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(der, QSsl::Der);
    const QMutexLocker locker(&mutex);
    if (parsed.size() >= 64)
        parsed.clear();
    parsed.insert(der, certificates);
    return certificates;
}

// The public key of `first`, the key info's first certificate: from the library's own decoded copy when that is
// the same certificate (OpenSSL 3 makes every parse costly), else decoded afresh from its PEM form.
XSECCryptoKey *publicKeyOf(DSIGKeyInfoList *list, const QSslCertificate &first)
{
    for (DSIGKeyInfoList::size_type i = 0; list && i < list->getSize(); ++i) {
        DSIGKeyInfo *item = list->item(i);
        if (!item || item->getKeyInfoType() != DSIGKeyInfo::KEYINFO_X509)
            continue;
        auto *x509Data = static_cast<DSIGKeyInfoX509 *>(item);
        if (x509Data->getCertificateListSize() < 1)
            continue;
        const auto *decoded = dynamic_cast<const OpenSSLCryptoX509 *>(x509Data->getCertificateCryptoItem(0));
        if (decoded && decoded->getOpenSSLX509()) {
            unsigned char *der = nullptr;
            const int length = i2d_X509(decoded->getOpenSSLX509(), &der);
            const bool same = length > 0
                    && QByteArray::fromRawData(reinterpret_cast<const char *>(der), length) == first.toDer();
            OPENSSL_free(der);
            if (same)
                return decoded->clonePublicKey();
        }
        break;
    }
    const QByteArray pem = first.toPem();
    const std::unique_ptr<XSECCryptoX509> x509(XSECPlatformUtils::g_cryptoProvider->X509());
    x509->loadX509PEM(pem.constData(), static_cast<unsigned int>(pem.size()));
    return x509->clonePublicKey();
}

// Checks signature number `index` of the document; see XmlDocument::verify.
Result<QList<QSslCertificate>> checkSignature(
        xercesc::DOMDocument *document, unsigned int index, const XmlElement &signedElement, bool *coversWholeDocument)
{
    xercesc::DOMNodeList *signatures = document->getElementsByTagNameNS(dsigNamespace, u"Signature");
    if (index >= signatures->getLength())
        return success(QList<QSslCertificate>());

    XSECProvider provider;
    // Nothing of an unchecked signature may fetch anything from anywhere.
    NoOutsideUriResolver resolver;
    provider.setDefaultURIResolver(&resolver);
    DSIGSignature *signature = provider.newSignatureFromDOM(document, signatures->item(index));
    const std::unique_ptr<DSIGSignature, std::function<void(DSIGSignature *)>> release(
            signature, [&provider](DSIGSignature *s) { provider.releaseSignature(s); });
    signature->setIdByAttributeName(true);
    try {
        signature->load();
    } catch (const XSECCryptoException &) {
        // The library decodes the key info's certificates while loading; undecodable ones are no parse
        // error here but a key info without a usable certificate.
        if (!keyInfoHasCertificate(signatures->item(index)))
            return failure<QList<QSslCertificate>>(LOC, QStringLiteral("KeyInfo is empty"));
        throw;
    }

    const QList<QSslCertificate> certificates
            = XmlDocument::getCertificatesFromKeyInfo(signature->getKeyInfoList()).value;
    if (certificates.isEmpty())
        return failure<QList<QSslCertificate>>(LOC, QStringLiteral("KeyInfo is empty"));

    signature->setSigningKey(publicKeyOf(signature->getKeyInfoList(), certificates.first()));

    if (!signature->verify())
        return failure<QList<QSslCertificate>>(LOC, kavlo::xml::toQString(signature->getErrMsgs()));

    // The signature must cover what the caller will read: the whole document, or by Id the signed
    // element or one of its ancestors, as the library itself resolved that Id.
    bool covered = false;
    bool wholeDocument = false;
    const DSIGReferenceList *references = signature->getReferenceList();
    for (DSIGReferenceList::size_type i = 0; references && i < references->getSize(); ++i) {
        const DSIGReference *reference = references->item(i);
        const XMLCh *uri = reference->getURI();
        // A missing URI attribute leaves the object to the application: it is not the empty URI.
        if (!uri || !hasOnlyPlainTransforms(reference))
            continue;
        const QString text = kavlo::xml::toQString(uri);
        if (text.isEmpty()) {
            covered = wholeDocument = true;
            break;
        }
        if (!text.startsWith(QLatin1Char('#')) || text.size() < 2 || text.startsWith(QLatin1String("#xpointer(")))
            continue;
        if (signedElement.isNull())
            continue;
        if (isSameOrAncestor(resolveSameDocumentReference(document, uri), signedElement.raw()))
            covered = true;
    }
    if (!covered)
        return failure<QList<QSslCertificate>>(
                LOC, QStringLiteral("Signature #%1 does not cover the signed element").arg(index));
    if (coversWholeDocument)
        *coversWholeDocument = wholeDocument;
    return success(certificates);
}

} // namespace

Result<QList<QSslCertificate>> XmlDocument::verify(
        unsigned int index, XmlElement signedElement, bool *coversWholeDocument)
{
    if (coversWholeDocument)
        *coversWholeDocument = false;
    return kavlo::utils::catchExceptions<QList<QSslCertificate>>([this, index, signedElement, coversWholeDocument]() {
        return checkSignature(m_document, index, signedElement, coversWholeDocument);
    });
}

Result<QList<QSslCertificate>> XmlDocument::getCertificatesFromKeyInfo(DSIGKeyInfoList *list)
{
    QList<QSslCertificate> certificates;
    if (!list)
        return success(certificates);
    for (DSIGKeyInfoList::size_type i = 0; i < list->getSize(); ++i) {
        const DSIGKeyInfo *item = list->item(i);
        if (!item || item->getKeyInfoType() != DSIGKeyInfo::KEYINFO_X509)
            continue;
        const auto *x509Data = static_cast<const DSIGKeyInfoX509 *>(item);
        for (int c = 0; c < x509Data->getCertificateListSize(); ++c) {
            const XMLCh *text = x509Data->getCertificateItem(c);
            if (!text)
                continue;
            const QByteArray der = QByteArray::fromBase64(kavlo::xml::toQString(text).toLatin1());
            certificates.append(certificatesFromDer(der));
        }
    }
    return success(certificates);
}
