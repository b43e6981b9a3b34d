#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

// A copyable, possibly null handle on one element of an XmlDocument's tree; valid while the document lives.
// Carries the descriptor format's reading rules: paths of local names over any depth and any namespace (never
// into XML-Signature elements), the "platform" filter attribute and the xml:lang choice. Missing content never fails:
// it reads as a null handle, an empty list or an empty string.
class XmlElement
{
public:
    // The namespace bound to the prefix xml.
    static const QString NS_XML;

    XmlElement() = default;
    XmlElement(xercesc::DOMElement *element) : m_element(element) { }

    bool isNull() const { return m_element == nullptr; }
    bool isNotNull() const { return m_element != nullptr; }
    xercesc::DOMElement *raw() const { return m_element; }

    QString getLocalName() const;
    // The direct text and CDATA children joined, untrimmed (normalises the element first); null when there are
    // none.
    QString getTextValue() const;
    int getIntValue(int defaultValue) const;

    // Empty when the attribute is absent; null on a null handle.
    QString getAttributeValue(const QString &name) const;
    QString getAttributeValue(const QString &namespaceUri, const QString &localName) const;
    bool getAttributeValueBoolean(const QString &name, bool defaultValue) const;
    bool getAttributeValueBoolean(const QString &namespaceUri, const QString &localName, bool defaultValue) const;
    int getAttributeValueInt(const QString &name, int defaultValue) const;
    int getAttributeValueInt(const QString &namespaceUri, const QString &localName, int defaultValue) const;

    // Whether the "platform" attribute (absent or empty: everywhere) admits this platform.
    bool isValidForPlatform() const;

    // Every step finds descendants of any depth and namespace by local name, skipping XML-Signature elements and
    // all they hold; each step before the last must find exactly one platform-valid element, the last yields all
    // its matches unfiltered.
    QList<XmlElement> getElementsByPath(QList<QString> path) const;
    // What a step before the last takes: the only platform-valid descendant of that local name, else null.
    XmlElement getPathStepElement(const QString &localName) const;
    // The path's result when it is exactly one element, else null.
    XmlElement getElementByPath(const QList<QString> &path) const;
    // The only platform-valid element of the list, else null.
    XmlElement getFilteredSingleElement(xercesc::DOMNodeList *list) const;
    // By xml:lang: language and country, then language, then the first untagged candidate.
    static XmlElement getElementForLocale(const QList<XmlElement> &candidates, const QLocale &locale);
    XmlElement getElementByPathAndLocale(const QList<QString> &path, const QLocale &locale) const;
    // Direct child elements valid for this platform, in document order.
    QList<XmlElement> getChildrenElements() const;

    XmlElement appendChildElement(const QString &name, const QString &text, QMap<QString, QString> attributes);
    XmlElement appendChildElement(
            QString namespaceUri, const QString &qualifiedName, const QString &text, QMap<QString, QString> attributes);
    // Detaches the element from its parent; the document keeps the subtree until it is released.
    void remove();
    void setTextValue(QString text);
    void setIntValue(int value);

private:
    xercesc::DOMElement *m_element = nullptr;
};
