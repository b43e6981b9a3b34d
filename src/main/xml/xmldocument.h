#pragma once

#include "result.h"
#include "xmlelement.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

class DSIGKeyInfoList;

// Owner of one parsed DOM tree; the only place where bytes become a tree and a tree goes back to disk.
// Every handle and node taken from the tree dies with it.
class XmlDocument
{
public:
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Initialises the parser and the signature library; once per process, before other threads exist.
    static Result<> init();

    // Parses untrusted bytes: nothing outside them is read or fetched. Empty bytes give an empty document.
    // The caller owns the returned document.
    static Result<XmlDocument *> newInstance(const QByteArray &bytes);

    // Writes the document pretty-printed, with an XML declaration; fails unless every byte reached the file.
    Result<> writeToFile(const QString &path);

    xercesc::DOMDocument *raw() const { return m_document; }

    // A null handle for a document without a root.
    XmlElement docElement() const;
    // The existing root, whatever its name, or a new one of that namespace and name.
    XmlElement createOrGetDocElement(const QString &namespaceUri, const QString &qualifiedName);

    // The only element of that name in the whole document; null for none or several.
    xercesc::DOMNode *findElementByTagnameNS(const QString &namespaceUri, const QString &localName) const;
    // Text content of the first such element in document order; null when there is none.
    QString getTextValue(const QString &namespaceUri, const QString &localName) const;

    // Checks XML signature number `index` (document order) with the key of the first certificate of its key
    // info. Success with an empty list: no such signature. Success with the key info's certificates: valid, and
    // it covers `signedElement` (by an Id reference to it or an ancestor; a null element only by the whole
    // document). coversWholeDocument, when given, tells whether a reference covers the whole document.
    // Nothing outside the document is ever fetched.
    Result<QList<QSslCertificate>> verify(
            unsigned int index, XmlElement signedElement, bool *coversWholeDocument = nullptr);
    // The certificates of a key info, in order; undecodable ones are left out. Never fails.
    static Result<QList<QSslCertificate>> getCertificatesFromKeyInfo(DSIGKeyInfoList *list);

private:
    explicit XmlDocument(xercesc::DOMDocument *document);

    xercesc::DOMDocument *m_document;
};
