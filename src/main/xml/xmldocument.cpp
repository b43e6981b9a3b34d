#include "xmldocument.h"

#include "catchexceptions.h"
#include "checkedfileformattarget.h"
#include "myerrorhandler.h"
#include "xmlstring.h"

#include <memory>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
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
