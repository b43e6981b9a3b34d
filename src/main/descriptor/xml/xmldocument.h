#pragma once

#include "descriptor/xml/xmlelement.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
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

    // Writes the document pretty-printed, with an XML declaration; fails unless every byte reached the file, and
    // stops with a failure once the file would grow beyond `maxBytes` (when not negative).
    Result<> writeToFile(const QString &path, qint64 maxBytes = -1);

    xercesc::DOMDocument *raw() const { return m_document; }

    // A null handle for a document without a root.
    XmlElement docElement() const;
    // The existing root, whatever its name, or a new one of that namespace and name.
    XmlElement createOrGetDocElement(const QString &namespaceUri, const QString &qualifiedName);

    // The only element of that name in the whole document; null for none or several.
    xercesc::DOMNode *findElementByTagnameNS(const QString &namespaceUri, const QString &localName) const;
    // Text content of the first such element in document order; null when there is none.
    QString getTextValue(const QString &namespaceUri, const QString &localName) const;

    // Limits that no honest descriptor reaches (it carries one reference with two transforms and a chain of two or
    // three certificates), checked before the signature library does any work: the library digests every
    // reference, each transform may canonicalise the whole document again, and it decodes every certificate, so a
    // few hundred references to "" in a small download cost minutes before any trust decision.
    static constexpr unsigned int MaxReferencesPerSignature = 4;
    static constexpr unsigned int MaxTransformsPerReference = 4;
    static constexpr unsigned int MaxKeyInfoCertificates = 8;

    // Asked with the key info's certificates (the first one's key verified the signature value) and whether the
    // signature covers the whole document, before any reference is digested; false refuses the signature.
    using SignerCheck = std::function<bool(const QList<QSslCertificate> &certificates, bool coversWholeDocument)>;

    // Reference digests by what determines them, for the signatures of one document.
    using DigestCache = QHash<QByteArray, QByteArray>;

    // Checks XML signature number `index` (document order) with the key of the first certificate of its key
    // info. Success with an empty list: no such signature. Success with the key info's certificates: valid, and
    // it covers `signedElement` (by an Id reference to it or an ancestor; a null element only by the whole
    // document). coversWholeDocument, when given, tells whether a reference covers the whole document.
    // Refused before anything is digested: a signature that is not a direct child of the root, a reference that
    // is not "" or "#id" or has other transforms than canonicalisation and enveloped-signature, counts beyond
    // the limits above, a forged signature value, no coverage, or a signer that `signerCheck` refuses.
    // Nothing outside the document is ever fetched.
    // `digests`, when given, keeps the references' digests for later calls on the unchanged document: another
    // signature with an identical reference to content that holds neither signature is not digested again.
    Result<QList<QSslCertificate>> verify(unsigned int index, XmlElement signedElement,
            bool *coversWholeDocument = nullptr, const XmlDocument::SignerCheck &signerCheck = {},
            DigestCache *digests = nullptr);
    // The certificates of a key info, in order; undecodable ones are left out. Never fails.
    static Result<QList<QSslCertificate>> getCertificatesFromKeyInfo(DSIGKeyInfoList *list);

private:
    explicit XmlDocument(xercesc::DOMDocument *document);

    xercesc::DOMDocument *m_document;
};
