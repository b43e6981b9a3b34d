// Feeds arbitrary bytes to the XML parser behind its shape check, and checks that the check sees what the parser
// builds: whatever it lets through parses into a tree no deeper or wider than the limits, and the parser's own
// guard never has to step in.
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlshapecheck.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <xercesc/dom/DOM.hpp>

namespace {

// Deepest element level and most attributes (namespace declarations included) on one element, walked without
// recursion.
void measure(xercesc::DOMNode *root, int *depth, XMLSize_t *attributes)
{
    int level = 1;
    xercesc::DOMNode *node = root;
    while (node) {
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
            *depth = std::max(*depth, level);
            *attributes = std::max(*attributes, node->getAttributes()->getLength());
        }
        if (node->getFirstChild()) {
            node = node->getFirstChild();
            ++level;
            continue;
        }
        while (node != root && !node->getNextSibling()) {
            node = node->getParentNode();
            --level;
        }
        node = node == root ? nullptr : node->getNextSibling();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool initialised = XmlDocument::init().isSuccess();
    if (!initialised)
        std::abort();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool shapeAccepted = XmlShapeCheck::check(bytes).isSuccess();
    const Result<XmlDocument *> parsed = XmlDocument::newInstance(bytes);
    const std::unique_ptr<XmlDocument> document(parsed.value);
    if (parsed.isError()) {
        // The parser's guard fired on a document that the check let through: the two read it differently.
        if (shapeAccepted && parsed.devMessage().startsWith(QLatin1String("The document nests")))
            std::abort();
        if (shapeAccepted && parsed.devMessage().startsWith(QLatin1String("An element of the document")))
            std::abort();
        return 0;
    }
    if (!shapeAccepted)
        std::abort();
    if (!document || !document->docElement().raw())
        return 0;
    int depth = 0;
    XMLSize_t attributes = 0;
    measure(document->docElement().raw(), &depth, &attributes);
    if (depth > XmlShapeCheck::MaxElementDepth
            || attributes > XMLSize_t(
                       XmlShapeCheck::MaxAttributesPerElement + XmlShapeCheck::MaxNamespaceDeclarationsPerElement))
        std::abort();
    return 0;
}
