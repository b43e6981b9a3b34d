/*
 * XmlElement wraps a DOM element pointer that may be null, and every read on a null handle gives
 * an empty string, an empty list or the caller's default. Path lookups walk descendants by local
 * name and never look inside XML-Signature elements. Each step of a path but the last must resolve
 * to exactly one element that is valid for the platform. Typed getters parse the text or an
 * attribute, falling back to a default. The appending and setting methods change the tree that the
 * owning document later writes out.
 */
#include "descriptor/xml/xmlelement.h"

#include "descriptor/xml/xmlstring.h"
#include "foundation/platformutils.h"

#include <QDebug>
#include <limits>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;
using kavlo::xml::toQString;
using kavlo::xml::toXmlCh;

// Namespace of the xml:lang attribute, which getElementForLocale reads from each candidate.
const QString XmlElement::NS_XML = QStringLiteral("http://www.w3.org/XML/1998/namespace");

namespace {

const QString PLATFORM_ATTRIBUTE = QStringLiteral("platform");
// Compared with each element's namespace URI, so a signature element and everything inside it are
// skipped as one subtree.
const XMLCh *const DSIG_NAMESPACE = u"http://www.w3.org/2000/09/xmldsig#";

// Descendants of `from` with that local name, in any namespace, in document order. Elements of the XML-Signature
// namespace are neither matched nor entered: the enveloped-signature transform leaves a signature, and all it
// holds, out of the digest, so nothing inside one was signed.
QList<XmlElement> descendantsByLocalName(DOMElement *from, const QString &localName)
{
    QList<XmlElement> found;
    const XMLCh *name = toXmlCh(localName);
    // Iterative pre-order walk with no recursion or stack. For example, with children A (holding
    // B) and C under `from`, the order is A, B, then the climb back to A, then C.
    DOMNode *node = from->getFirstChild();
    while (node) {
        bool enter = false;
        if (node->getNodeType() == DOMNode::ELEMENT_NODE
                && !XMLString::equals(node->getNamespaceURI(), DSIG_NAMESPACE)) {
            if (XMLString::equals(node->getLocalName(), name))
                found.append(XmlElement(static_cast<DOMElement *>(node)));
            enter = node->getFirstChild() != nullptr;
        }
        if (enter) {
            node = node->getFirstChild();
            continue;
        }
        // Climbs until some node has a next sibling; reaching `from` ends the walk, so siblings of
        // `from` are never visited.
        while (node != from && !node->getNextSibling())
            node = node->getParentNode();
        node = node == from ? nullptr : node->getNextSibling();
    }
    return found;
}

// The only platform-valid element of the list, else null.
XmlElement singlePlatformValid(const QList<XmlElement> &elements)
{
    XmlElement found;
    for (const XmlElement &candidate : elements) {
        if (!candidate.isValidForPlatform())
            continue;
        // A second platform-valid match makes the result ambiguous, and ambiguity is reported like
        // absence.
        if (found.isNotNull())
            return XmlElement();
        found = candidate;
    }
    return found;
}

// Decimal int; a malformed text logs a warning and gives the default, an empty one (a null element's too)
// gives it silently.
int parseInt(const QString &text, const QString &what, int defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    // Parsed as 64-bit and then range-checked, so "3000000000" gives a warning and the default
    // instead of a wrapped int.
    const qlonglong value = text.toLongLong(&ok, 10);
    if (ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return static_cast<int>(value);
    qWarning() << "Invalid int value for element" << what << text;
    return defaultValue;
}

// Case-sensitive "true"/"1" and "false"/"0"; anything else is false with a warning. An empty text (a null
// element's too) gives the default.
bool parseBoolean(const QString &text, const QString &what, bool defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    qWarning() << "Invalid boolean value for element" << what << text;
    return false;
}

} // namespace

QString XmlElement::getLocalName() const
{
    return m_element ? toQString(m_element->getLocalName()) : QString();
}

QString XmlElement::getTextValue() const
{
    if (!m_element)
        return QString();
    // Merges adjacent text nodes in place, so a read still changes the DOM.
    m_element->normalize();
    // CDATA sections count as text: canonicalisation digests them as their characters, so leaving them out would
    // read less than was signed ("1<![CDATA[.]]>2" is the signed text "1.2", not "12").
    QString text;
    // Only direct children count. Text inside child elements is not included, and an element with
    // no text or CDATA child gives a null string, which the parsers treat as empty.
    for (DOMNode *child = m_element->getFirstChild(); child; child = child->getNextSibling()) {
        const DOMNode::NodeType type = child->getNodeType();
        if (type != DOMNode::TEXT_NODE && type != DOMNode::CDATA_SECTION_NODE)
            continue;
        const QString value = toQString(child->getNodeValue());
        text = text.isNull() ? value : text + value;
    }
    return text;
}

int XmlElement::getIntValue(int defaultValue) const
{
    // The warning names the element by its local name.
    return parseInt(getTextValue(), getLocalName(), defaultValue);
}

QString XmlElement::getAttributeValue(const QString &name) const
{
    // For a missing attribute this gives an empty string, so the typed attribute getters fall back
    // to their defaults.
    return m_element ? toQString(m_element->getAttribute(toXmlCh(name))) : QString();
}

QString XmlElement::getAttributeValue(const QString &namespaceUri, const QString &localName) const
{
    return m_element ? toQString(m_element->getAttributeNS(toXmlCh(namespaceUri), toXmlCh(localName))) : QString();
}

bool XmlElement::getAttributeValueBoolean(const QString &name, bool defaultValue) const
{
    return parseBoolean(getAttributeValue(name), name, defaultValue);
}

bool XmlElement::getAttributeValueBoolean(
        const QString &namespaceUri, const QString &localName, bool defaultValue) const
{
    return parseBoolean(getAttributeValue(namespaceUri, localName), localName, defaultValue);
}

int XmlElement::getAttributeValueInt(const QString &name, int defaultValue) const
{
    return parseInt(getAttributeValue(name), name, defaultValue);
}

int XmlElement::getAttributeValueInt(const QString &namespaceUri, const QString &localName, int defaultValue) const
{
    return parseInt(getAttributeValue(namespaceUri, localName), localName, defaultValue);
}

bool XmlElement::isValidForPlatform() const
{
    if (!m_element)
        return false;
    return PlatformUtils::isValidPlatform(getAttributeValue(PLATFORM_ATTRIBUTE));
}

// Takes the path by value and consumes it. For ["a","b"], "a" must be a single platform-valid
// descendant, and then every "b" under it is returned without platform filtering. An empty path or
// a failed step gives an empty list.
QList<XmlElement> XmlElement::getElementsByPath(QList<QString> path) const
{
    XmlElement current = *this;
    while (!path.isEmpty() && current.isNotNull()) {
        if (path.size() == 1)
            return descendantsByLocalName(current.m_element, path.first());
        current = current.getPathStepElement(path.takeFirst());
    }
    return {};
}

XmlElement XmlElement::getPathStepElement(const QString &localName) const
{
    // Searches all descendants, not just children, so a match at any depth counts toward
    // uniqueness.
    return m_element ? singlePlatformValid(descendantsByLocalName(m_element, localName)) : XmlElement();
}

XmlElement XmlElement::getElementByPath(const QList<QString> &path) const
{
    const QList<XmlElement> elements = getElementsByPath(path);
    // Several matches give null, just as none do.
    return elements.size() == 1 ? elements.first() : XmlElement();
}

XmlElement XmlElement::getFilteredSingleElement(DOMNodeList *list) const
{
    XmlElement found;
    // A null list is treated as empty. Nodes that are not elements are skipped before the platform
    // check.
    const XMLSize_t count = list ? list->getLength() : 0;
    for (XMLSize_t i = 0; i < count; ++i) {
        DOMNode *node = list->item(i);
        if (node->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        const XmlElement candidate(static_cast<DOMElement *>(node));
        if (!candidate.isValidForPlatform())
            continue;
        if (found.isNotNull())
            return XmlElement();
        found = candidate;
    }
    return found;
}

// Chooses in this order: an exact language and territory match, then the first candidate with the
// same language, then the first untagged one, else null. For locale de_AT with [untagged, de-DE],
// the result is de-DE. Adding de-AT returns that one at once.
XmlElement XmlElement::getElementForLocale(const QList<XmlElement> &candidates, const QLocale &locale)
{
    // One pass reading each tag once; an exact match ends it early.
    XmlElement sameLanguage;
    XmlElement untagged;
    for (const XmlElement &candidate : candidates) {
        const QString lang = candidate.getAttributeValue(NS_XML, QStringLiteral("lang"));
        if (lang.isEmpty()) {
            if (untagged.isNull())
                untagged = candidate;
            continue;
        }
        const QLocale tagged(lang);
        // A tag in another language is ignored, even when no untagged candidate exists.
        if (tagged.language() != locale.language())
            continue;
        if (tagged.territory() == locale.territory())
            return candidate;
        if (sameLanguage.isNull())
            sameLanguage = candidate;
    }
    return sameLanguage.isNotNull() ? sameLanguage : untagged;
}

XmlElement XmlElement::getElementByPathAndLocale(const QList<QString> &path, const QLocale &locale) const
{
    return getElementForLocale(getElementsByPath(path), locale);
}

// Direct children only, filtered by platform, unlike the descendant search used by paths.
QList<XmlElement> XmlElement::getChildrenElements() const
{
    QList<XmlElement> children;
    if (!m_element)
        return children;
    for (DOMNode *child = m_element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        const XmlElement element(static_cast<DOMElement *>(child));
        if (element.isValidForPlatform())
            children.append(element);
    }
    return children;
}

// The handle must not be null. The element has no namespace, and a null text still creates empty
// text content.
XmlElement XmlElement::appendChildElement(const QString &name, const QString &text, QMap<QString, QString> attributes)
{
    DOMElement *child = m_element->getOwnerDocument()->createElement(toXmlCh(name));
    m_element->appendChild(child);
    child->setTextContent(toXmlCh(text.isNull() ? QStringLiteral("") : text));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        child->setAttribute(toXmlCh(it.key()), toXmlCh(it.value()));
    return XmlElement(child);
}

XmlElement XmlElement::appendChildElement(
        QString namespaceUri, const QString &qualifiedName, const QString &text, QMap<QString, QString> attributes)
{
    // A null text here leaves the child with no content at all, unlike the overload without a
    // namespace.
    DOMElement *child = m_element->getOwnerDocument()->createElementNS(toXmlCh(namespaceUri), toXmlCh(qualifiedName));
    m_element->appendChild(child);
    if (!text.isNull())
        child->setTextContent(toXmlCh(text));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        child->setAttribute(toXmlCh(it.key()), toXmlCh(it.value()));
    return XmlElement(child);
}

void XmlElement::remove()
{
    // A root-less or already detached element is left alone. Once removed, the element is no
    // longer found by lookups from the root.
    if (m_element && m_element->getParentNode())
        m_element->getParentNode()->removeChild(m_element);
}

void XmlElement::setTextValue(QString text)
{
    if (m_element)
        m_element->setTextContent(toXmlCh(text.isNull() ? QStringLiteral("") : text));
}

void XmlElement::setIntValue(int value)
{
    // Written as decimal, which getIntValue reads back.
    setTextValue(QString::number(value));
}
