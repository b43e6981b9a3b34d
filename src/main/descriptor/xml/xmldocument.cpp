#include "descriptor/xml/xmldocument.h"

#include "descriptor/xml/catchexceptions.h"
#include "descriptor/xml/checkedfileformattarget.h"
#include "descriptor/xml/myerrorhandler.h"
#include "descriptor/xml/nooutsideuriresolver.h"
#include "descriptor/xml/xmlshapecheck.h"
#include "descriptor/xml/xmlstring.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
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
#include <xsec/enc/OpenSSL/OpenSSLCryptoX509.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/transformers/TXFMBase.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

using namespace xercesc;
using kavlo::xml::toQString;
using kavlo::xml::toXmlCh;

namespace {

// Releases library objects that are freed by release() rather than delete.
struct Releaser
{
    template <typename P> void operator()(P *object) const { object->release(); }
};

// The shape limits once more, as the parser builds the tree: whatever the bytes' encoding, no element deeper or
// wider than the limits reaches the tree.
class BoundedDomParser : public XercesDOMParser
{
public:
    using XercesDOMParser::XercesDOMParser;

    void startElement(const XMLElementDecl &elemDecl, const unsigned int urlId, const XMLCh *const elemPrefix,
            const RefVectorOf<XMLAttr> &attrList, const XMLSize_t attrCount, const bool isEmpty,
            const bool isRoot) override
    {
        if (++m_depth > XmlShapeCheck::MaxElementDepth)
            throw QStringLiteral("The document nests elements deeper than %1 levels")
                    .arg(XmlShapeCheck::MaxElementDepth);
        constexpr XMLSize_t maxAttributes
                = XmlShapeCheck::MaxAttributesPerElement + XmlShapeCheck::MaxNamespaceDeclarationsPerElement;
        if (attrCount > maxAttributes)
            throw QStringLiteral("An element of the document has more than %1 attributes").arg(maxAttributes);
        const int endsBefore = m_ends;
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        // An empty element has no end event of its own; the base class may or may not end it through endElement.
        if (isEmpty && m_ends == endsBefore)
            --m_depth;
    }

    void endElement(const XMLElementDecl &elemDecl, const unsigned int urlId, const bool isRoot,
            const XMLCh *const elemPrefix) override
    {
        ++m_ends;
        --m_depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    int m_depth = 0;
    int m_ends = 0;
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

        const Result<> shape = XmlShapeCheck::check(bytes);
        if (shape.isError())
            return failure<XmlDocument *>(LOC, shape.devMessage());

        // Descriptors and settings need neither a DTD nor entities. With grammar caching on, the parser
        // refuses an internal DTD subset, so a document cannot declare entities at all; an external DTD,
        // external entities and schemas are never loaded, and the security manager bounds expansion should
        // anything still expand.
        SecurityManager securityManager;
        MyErrorHandler errorHandler;
        BoundedDomParser parser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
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

Result<> XmlDocument::writeToFile(const QString &path, qint64 maxBytes)
{
    return kavlo::utils::catchExceptions<void>([this, &path, maxBytes]() -> Result<> {
        DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
        if (!impl)
            return failure(LOC, QStringLiteral("DOM implementation not found"));
        std::unique_ptr<DOMLSSerializer, Releaser> serializer(
                static_cast<DOMImplementationLS *>(impl)->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
        if (!serializer)
            return failure(LOC, QStringLiteral("DOM serializer not found"));
        serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);

        CheckedFileFormatTarget target(path, maxBytes);
        std::unique_ptr<DOMLSOutput, Releaser> output(
                static_cast<DOMImplementationLS *>(impl)->createLSOutput(XMLPlatformUtils::fgMemoryManager));
        output->setByteStream(&target);
        bool written = false;
        try {
            written = serializer->write(m_document, output.get());
        } catch (...) {
            if (!target.overLimit())
                throw;
        }
        if (target.overLimit()) {
            return failure(LOC,
                    QStringLiteral("The document written to \"%1\" exceeds the limit of %2 bytes")
                            .arg(path)
                            .arg(maxBytes));
        }
        if (!written)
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
bool isPlainTransform(const QString &algorithm)
{
    static const QStringList plain{ QStringLiteral("http://www.w3.org/2000/09/xmldsig#enveloped-signature"),
        QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315"),
        QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments"),
        QStringLiteral("http://www.w3.org/2001/10/xml-exc-c14n#"),
        QStringLiteral("http://www.w3.org/2001/10/xml-exc-c14n#WithComments"),
        QStringLiteral("http://www.w3.org/2006/12/xml-c14n11"),
        QStringLiteral("http://www.w3.org/2006/12/xml-c14n11#WithComments") };
    return plain.contains(algorithm);
}

// The whole document ("") or one element of it by Id ("#id").
bool isSameDocumentUri(const QString &uri)
{
    return uri.isEmpty()
            || (uri.size() > 1 && uri.startsWith(QLatin1Char('#')) && !uri.startsWith(QLatin1String("#xpointer(")));
}

xercesc::DOMNodeList *dsigDescendants(xercesc::DOMNode *node, const XMLCh *localName)
{
    return static_cast<xercesc::DOMElement *>(node)->getElementsByTagNameNS(dsigNamespace, localName);
}

// What can be judged from the signature element alone, before the library loads or digests anything: a
// signature counts only as a direct child of the root (the enveloped-signature transform leaves it out of the
// digest wherever it stands, so anywhere else its Object could carry unsigned content into what is read), its
// references name the document or an element of it with only plain transforms, and no count exceeds what an
// honest descriptor needs. Manifests and Objects are inside the signature, so their references count too.
Result<> checkStructure(xercesc::DOMDocument *document, xercesc::DOMNode *signatureNode, unsigned int index)
{
    if (signatureNode->getParentNode() != document->getDocumentElement())
        return failure(LOC, QStringLiteral("Signature #%1 is not a direct child of the root element").arg(index));

    xercesc::DOMNodeList *references = dsigDescendants(signatureNode, u"Reference");
    if (references->getLength() > XmlDocument::MaxReferencesPerSignature) {
        return failure(LOC,
                QStringLiteral("Signature #%1 has %2 references, more than %3")
                        .arg(index)
                        .arg(references->getLength())
                        .arg(XmlDocument::MaxReferencesPerSignature));
    }
    for (XMLSize_t r = 0; r < references->getLength(); ++r) {
        auto *reference = static_cast<xercesc::DOMElement *>(references->item(r));
        // A missing URI attribute leaves the object to the application: it is not the empty URI.
        if (!reference->hasAttribute(u"URI"))
            return failure(LOC, QStringLiteral("Signature #%1 has a reference without URI").arg(index));
        const QString uri = toQString(reference->getAttribute(u"URI"));
        if (!isSameDocumentUri(uri))
            return failure(LOC, QStringLiteral("Signature #%1 has a reference to \"%2\"").arg(index).arg(uri));
        xercesc::DOMNodeList *transforms = dsigDescendants(reference, u"Transform");
        if (transforms->getLength() > XmlDocument::MaxTransformsPerReference) {
            return failure(LOC,
                    QStringLiteral("Signature #%1 has a reference with %2 transforms, more than %3")
                            .arg(index)
                            .arg(transforms->getLength())
                            .arg(XmlDocument::MaxTransformsPerReference));
        }
        for (XMLSize_t t = 0; t < transforms->getLength(); ++t) {
            const QString algorithm
                    = toQString(static_cast<xercesc::DOMElement *>(transforms->item(t))->getAttribute(u"Algorithm"));
            if (!isPlainTransform(algorithm))
                return failure(LOC,
                        QStringLiteral("Signature #%1 has the transform \"%2\", which is not allowed")
                                .arg(index)
                                .arg(algorithm));
        }
    }

    const XMLSize_t certificates = dsigDescendants(signatureNode, u"X509Certificate")->getLength();
    if (certificates > XmlDocument::MaxKeyInfoCertificates) {
        return failure(LOC,
                QStringLiteral("Signature #%1 lists %2 certificates, more than %3")
                        .arg(index)
                        .arg(certificates)
                        .arg(XmlDocument::MaxKeyInfoCertificates));
    }
    return success();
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

// The Signature elements of the document in document order, at any depth, up to number `index`: one walk that
// stops there (the library's node list walks the whole tree again for its length and for each item).
QList<xercesc::DOMNode *> signaturesUpTo(xercesc::DOMDocument *document, unsigned int index)
{
    QList<xercesc::DOMNode *> found;
    xercesc::DOMNode *root = document->getDocumentElement();
    xercesc::DOMNode *node = root;
    while (node) {
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE
                && XMLString::equals(node->getLocalName(), u"Signature")
                && XMLString::equals(node->getNamespaceURI(), dsigNamespace)) {
            found.append(node);
            if (unsigned(found.size()) > index)
                return found;
        }
        if (node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        while (node != root && !node->getNextSibling())
            node = node->getParentNode();
        node = node == root ? nullptr : node->getNextSibling();
    }
    return found;
}

// The signature value as written, white space left out; empty when there is none.
QString signatureValueOf(xercesc::DOMNode *signatureNode)
{
    xercesc::DOMNodeList *values = dsigDescendants(signatureNode, u"SignatureValue");
    if (values->getLength() == 0)
        return QString();
    QString text = toQString(values->item(0)->getTextContent());
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Whether one of the signature's references covers `signedElement`: the whole document, or by Id the element or
// one of its ancestors, as the library itself resolves that Id. Sets wholeDocument for a reference to "".
bool coversSignedElement(xercesc::DOMDocument *document, const DSIGSignature *signature,
        const XmlElement &signedElement, bool *wholeDocument)
{
    bool covered = false;
    const DSIGReferenceList *references = signature->getReferenceList();
    for (DSIGReferenceList::size_type i = 0; references && i < references->getSize(); ++i) {
        const XMLCh *uri = references->item(i)->getURI();
        if (!uri)
            continue;
        if (!*uri) {
            *wholeDocument = true;
            return true;
        }
        if (signedElement.isNotNull() && !covered)
            covered = isSameOrAncestor(resolveSameDocumentReference(document, uri), signedElement.raw());
    }
    return covered;
}

// The signature's own Reference elements (its SignedInfo's children), in order.
QList<xercesc::DOMElement *> signedInfoReferences(xercesc::DOMNode *signatureNode)
{
    QList<xercesc::DOMElement *> found;
    for (xercesc::DOMNode *info = signatureNode->getFirstChild(); info; info = info->getNextSibling()) {
        if (info->getNodeType() != xercesc::DOMNode::ELEMENT_NODE
                || !XMLString::equals(info->getNamespaceURI(), dsigNamespace)
                || !XMLString::equals(info->getLocalName(), u"SignedInfo"))
            continue;
        for (xercesc::DOMNode *child = info->getFirstChild(); child; child = child->getNextSibling()) {
            if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE
                    && XMLString::equals(child->getNamespaceURI(), dsigNamespace)
                    && XMLString::equals(child->getLocalName(), u"Reference"))
                found.append(static_cast<xercesc::DOMElement *>(child));
        }
        break;
    }
    return found;
}

// What determines a reference's digest: its URI, transforms and digest method, everything of the Reference element
// but its DigestValue. Empty when the referenced content holds the signature: the enveloped-signature transform
// then removes this very signature, so the digest is this signature's alone.
QByteArray digestKey(xercesc::DOMDocument *document, xercesc::DOMNode *signatureNode, xercesc::DOMElement *reference)
{
    const xercesc::DOMNode *referenced = resolveSameDocumentReference(document, reference->getAttribute(u"URI"));
    if (!referenced || isSameOrAncestor(referenced, signatureNode))
        return QByteArray();
    QString key;
    xercesc::DOMNode *node = reference;
    while (node) {
        bool enter = true;
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
            if (XMLString::equals(node->getLocalName(), u"DigestValue")) {
                enter = false;
            } else {
                key += u'<' + toQString(node->getNamespaceURI()) + u' ' + toQString(node->getLocalName());
                xercesc::DOMNamedNodeMap *attributes = node->getAttributes();
                for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
                    key += u' ' + toQString(attributes->item(i)->getNodeName()) + u'='
                            + toQString(attributes->item(i)->getNodeValue()) + u'\0';
                }
            }
        } else {
            key += u'"' + toQString(node->getNodeValue()) + u'\0';
        }
        if (enter && node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        // Every element written is closed once: a leaf here, the others as the walk leaves them.
        if (enter && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE)
            key += u'>';
        while (node != reference && !node->getNextSibling()) {
            node = node->getParentNode();
            key += u'>';
        }
        node = node == reference ? nullptr : node->getNextSibling();
    }
    return key.toUtf8();
}

// Digests the signature's references and compares them with the values it states. With a cache, each digest that
// does not depend on the signature itself is made once for all signatures of the document; without one, or for
// a signature with manifests, the library checks the whole list.
Result<> verifyReferences(xercesc::DOMDocument *document, xercesc::DOMNode *signatureNode, DSIGSignature *signature,
        XmlDocument::DigestCache *digests)
{
    DSIGReferenceList *references = signature->getReferenceList();
    const QList<xercesc::DOMElement *> elements = signedInfoReferences(signatureNode);
    bool cached = digests && references && DSIGReferenceList::size_type(elements.size()) == references->getSize();
    for (DSIGReferenceList::size_type i = 0; cached && i < references->getSize(); ++i)
        cached = !references->item(i)->isManifest();
    if (!cached) {
        safeBuffer errors;
        errors.sbXMLChIn(u"");
        if (!DSIGReference::verifyReferenceList(references, errors))
            return failure(LOC, kavlo::xml::toQString(errors.rawXMLChBuffer()));
        return success();
    }

    QString errors;
    for (DSIGReferenceList::size_type i = 0; i < references->getSize(); ++i) {
        const DSIGReference *reference = references->item(i);
        const QByteArray key = digestKey(document, signatureNode, elements.at(qsizetype(i)));
        QByteArray computed = key.isEmpty() ? QByteArray() : digests->value(key);
        if (computed.isEmpty()) {
            XMLByte buffer[128];
            const unsigned int length = reference->calculateHash(buffer, sizeof buffer);
            computed = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(length));
            if (!key.isEmpty())
                digests->insert(key, computed);
        }
        XMLByte stated[128];
        const unsigned int statedLength = reference->readHash(stated, sizeof stated);
        if (computed.isEmpty()
                || computed != QByteArray(reinterpret_cast<const char *>(stated), qsizetype(statedLength)))
            errors += QStringLiteral("Reference URI=\"%1\" failed to verify\n").arg(toQString(reference->getURI()));
    }
    if (!errors.isEmpty())
        return failure(LOC, errors);
    return success();
}

// Checks signature number `index` of the document; see XmlDocument::verify. The costly part, digesting the
// references, comes last: only for a signature whose place and form are sound, whose value verifies, which
// covers the signed element and whose signer the caller accepts.
Result<QList<QSslCertificate>> checkSignature(xercesc::DOMDocument *document, unsigned int index,
        const XmlElement &signedElement, bool *coversWholeDocument, const XmlDocument::SignerCheck &signerCheck,
        XmlDocument::DigestCache *digests)
{
    const QList<xercesc::DOMNode *> signatures = signaturesUpTo(document, index);
    if (index >= unsigned(signatures.size()))
        return success(QList<QSslCertificate>());
    xercesc::DOMNode *signatureNode = signatures.at(index);

    const Result<> structure = checkStructure(document, signatureNode, index);
    if (structure.isError())
        return failure<QList<QSslCertificate>>(LOC, structure.devMessage());
    // A copy of an earlier signature is tried after it and cannot do better: with a reference to the element
    // the copies do not disturb each other, with one to the whole document each digest includes the other copy.
    // Refused here, copies cost nothing beyond the first.
    const QString value = signatureValueOf(signatureNode);
    for (unsigned int earlier = 0; earlier < index && !value.isEmpty(); ++earlier) {
        if (signatureValueOf(signatures.at(earlier)) == value)
            return failure<QList<QSslCertificate>>(
                    LOC, QStringLiteral("Signature #%1 repeats signature #%2").arg(index).arg(earlier));
    }

    XSECProvider provider;
    // Nothing of an unchecked signature may fetch anything from anywhere.
    NoOutsideUriResolver resolver;
    provider.setDefaultURIResolver(&resolver);
    DSIGSignature *signature = provider.newSignatureFromDOM(document, signatureNode);
    const std::unique_ptr<DSIGSignature, std::function<void(DSIGSignature *)>> release(
            signature, [&provider](DSIGSignature *s) { provider.releaseSignature(s); });
    signature->setIdByAttributeName(true);
    try {
        signature->load();
    } catch (const XSECCryptoException &) {
        // The library decodes the key info's certificates while loading; undecodable ones are no parse
        // error here but a key info without a usable certificate.
        if (!keyInfoHasCertificate(signatureNode))
            return failure<QList<QSslCertificate>>(LOC, QStringLiteral("KeyInfo is empty"));
        throw;
    }

    const QList<QSslCertificate> certificates
            = XmlDocument::getCertificatesFromKeyInfo(signature->getKeyInfoList()).value;
    if (certificates.isEmpty())
        return failure<QList<QSslCertificate>>(LOC, QStringLiteral("KeyInfo is empty"));

    signature->setSigningKey(publicKeyOf(signature->getKeyInfoList(), certificates.first()));
    // The signature value over the signed info alone: cheap, and nothing is digested for a forged one.
    if (!signature->verifySignatureOnly())
        return failure<QList<QSslCertificate>>(LOC, kavlo::xml::toQString(signature->getErrMsgs()));

    bool wholeDocument = false;
    if (!coversSignedElement(document, signature, signedElement, &wholeDocument))
        return failure<QList<QSslCertificate>>(
                LOC, QStringLiteral("Signature #%1 does not cover the signed element").arg(index));

    if (signerCheck && !signerCheck(certificates, wholeDocument))
        return failure<QList<QSslCertificate>>(LOC, QStringLiteral("Signer of signature #%1 refused").arg(index));

    // The value is verified already; what is left are the digests of the references.
    const Result<> digested = verifyReferences(document, signatureNode, signature, digests);
    if (digested.isError())
        return failure<QList<QSslCertificate>>(LOC, digested.devMessage());
    if (coversWholeDocument)
        *coversWholeDocument = wholeDocument;
    return success(certificates);
}

} // namespace

Result<QList<QSslCertificate>> XmlDocument::verify(unsigned int index, XmlElement signedElement,
        bool *coversWholeDocument, const XmlDocument::SignerCheck &signerCheck, DigestCache *digests)
{
    if (coversWholeDocument)
        *coversWholeDocument = false;
    return kavlo::utils::catchExceptions<QList<QSslCertificate>>([&]() {
        return checkSignature(m_document, index, signedElement, coversWholeDocument, signerCheck, digests);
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
