#include "descriptor/vexofile.h"

#include "descriptor/crypto/certificateverifier.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlelement.h"
#include "descriptor/xml/xmlstring.h"
#include "foundation/fileerror.h"
#include "foundation/lockmanager.h"
#include "foundation/platformutils.h"
#include "network/vexomanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <limits>
#include <optional>

namespace {

const QString NAMESPACE = QStringLiteral("http://orvena.sk/ep/products/kavlo/vexo/v1.0");
const QString SIGNED_DATA = QStringLiteral("SignedData");
const QString INFORMATION = QStringLiteral("Information");
const QString DEPENDENCIES = QStringLiteral("Dependencies");
const XMLCh *const DSIG_NAMESPACE = u"http://www.w3.org/2000/09/xmldsig#";

XmlElement rootOf(const XmlDocument *document)
{
    return document ? document->docElement() : XmlElement();
}

// Text of the Information element of that name in the current language.
QString localizedInformation(const XmlDocument *document, const QString &name)
{
    return rootOf(document).getElementByPathAndLocale({ SIGNED_DATA, INFORMATION, name }, QLocale()).getTextValue();
}

// The "Dependencies" element that is read. When the signed "SignedData" holds one, that one: nothing outside the
// signed element may replace or cancel the signed list. Otherwise the only one anywhere in the document.
XmlElement dependenciesElement(const XmlDocument *document)
{
    const XmlElement root = rootOf(document);
    const XmlElement signedElement = root.getPathStepElement(SIGNED_DATA);
    if (signedElement.isNotNull() && !signedElement.getElementsByPath({ DEPENDENCIES }).isEmpty())
        return signedElement.getElementByPath({ DEPENDENCIES });
    return root.getElementByPath({ DEPENDENCIES });
}

// The bytes of an offline copy, refused beyond the copy's size limit without reading them.
Result<QByteArray> readOfflineBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure<QByteArray>(LOC, FileError::fromQtNow(file, QString(), UserMessage()));
    // Up to one byte past the limit, in reads as large as the file says it is: a single read of the whole limit
    // would allocate that much for every descriptor, and the descriptor keeps what was allocated.
    const qint64 limit = VexoFile::MaxOfflineDescriptorBytes + 1;
    QByteArray bytes;
    while (bytes.size() < limit) {
        const qint64 expected = qMax<qint64>(file.size() - bytes.size(), 0) + 4096;
        const QByteArray part = file.read(qMin(limit - bytes.size(), expected));
        if (part.isEmpty())
            break;
        bytes += part;
    }
    if (file.error() != QFileDevice::NoError)
        return failure<QByteArray>(LOC, FileError::fromQtNow(file, QString(), UserMessage()));
    if (bytes.size() > VexoFile::MaxOfflineDescriptorBytes) {
        return failure<QByteArray>(LOC,
                QStringLiteral("Offline descriptor \"%1\" exceeds the limit of %2 bytes")
                        .arg(path)
                        .arg(VexoFile::MaxOfflineDescriptorBytes));
    }
    return success(bytes);
}

// What the program reads of a descriptor, to compare an offline copy with the descriptor it was made from.
struct Reading
{
    QString id;
    QVersionNumber version;
    QStringList names;
    QString name;
    QString vendor;
    QString comment;
    QString notes;
    QUrl releaseNotes;
    bool validPlatform = false;
    QList<VexoFile::Action> actions;
    QList<VexoFile::Dependency> dependencies;
    qsizetype resources = 0;

    explicit Reading(const VexoFile &file)
        : id(file.id()),
          version(file.version()),
          names(file.names()),
          name(file.name()),
          vendor(file.vendor()),
          comment(file.comment()),
          notes(file.notes()),
          releaseNotes(file.releaseNotes()),
          validPlatform(file.isValidPlatform()),
          actions(file.actions()),
          dependencies(file.dependencies()),
          resources(file.resources().size())
    { }
};

// Fails unless the copy written to `path` reads, from `finalPath`, as `accepted` did; `productIdTexts` gives the
// product-id URL written for each dependency URL that `accepted` reads.
Result<> checkOfflineCopy(const QString &path, const QString &finalPath, bool external, const Reading &accepted,
        const QHash<QUrl, QString> &productIdTexts)
{
    // Read as loadOfflineFromFile will read it from its final place.
    const Result<QByteArray> bytes = readOfflineBytes(path);
    if (bytes.isError())
        return failure(LOC, bytes);
    const Result<XmlDocument *> parsed = XmlDocument::newInstance(bytes.value);
    if (parsed.isError())
        return failure(LOC, QStringLiteral("The offline copy of the descriptor does not parse"), parsed);
    const QFileInfo place(finalPath);
    const VexoFile file(parsed.value, bytes.value, QUrl::fromLocalFile(place.absoluteFilePath()), place.absolutePath(),
            QSslCertificate(), external, VexoFile::RootHref::Use);
    const Reading copy(file);

    // The dependencies as product-id URLs, resolved as the copy resolves them.
    QList<VexoFile::Dependency> expectedDependencies;
    for (const VexoFile::Dependency &dependency : accepted.dependencies) {
        const auto found = productIdTexts.constFind(dependency.href());
        expectedDependencies.append(VexoFile::Dependency(
                found == productIdTexts.constEnd() ? QUrl() : file.resolveUrl(found.value()), dependency.optional()));
    }

    const QList<std::pair<const char *, bool>> comparisons{
        { "id", copy.id == accepted.id },
        { "version", copy.version == accepted.version },
        { "names", copy.names == accepted.names && copy.name == accepted.name },
        { "vendor", copy.vendor == accepted.vendor },
        { "comment", copy.comment == accepted.comment },
        { "notes", copy.notes == accepted.notes && copy.releaseNotes == accepted.releaseNotes },
        { "platform", copy.validPlatform == accepted.validPlatform },
        { "actions", copy.actions == accepted.actions },
        { "dependencies", copy.dependencies == expectedDependencies },
        // The archives are unpacked beside the copy; it names none.
        { "resources", copy.resources == 0 },
    };
    for (const auto &[what, equal] : comparisons) {
        if (!equal) {
            return failure(LOC,
                    QStringLiteral("The offline copy \"%1\" of the descriptor does not read as the accepted "
                                   "descriptor: its %2 differ")
                            .arg(path, QString::fromLatin1(what)));
        }
    }
    return success();
}

QList<XmlElement> platformValid(const QList<XmlElement> &elements)
{
    QList<XmlElement> valid;
    for (const XmlElement &e : elements) {
        if (e.isValidForPlatform())
            valid.append(e);
    }
    return valid;
}

} // namespace

VexoFile::VexoFile(XmlDocument *document, const QByteArray &raw, const QUrl &url, const QString &installationDir,
        const QSslCertificate &signingCertificate, bool external, RootHref rootHref, QObject *parent)
    : QObject(parent),
      m_document(document),
      m_raw(raw),
      m_external(external),
      m_href(url),
      m_installationDir(installationDir),
      m_signingCertificate(signingCertificate),
      m_rootHref(rootHref)
{
    const QString rootHrefText = rootOf(m_document).getAttributeValue(QStringLiteral("href"));
    if (rootHrefText.isEmpty())
        return;
    if (rootHref == RootHref::Use)
        m_href = QUrl(rootHrefText, QUrl::TolerantMode);
    else
        qWarning() << "Ignoring the root href, which the signature does not cover:" << rootHrefText;
}

VexoFile::~VexoFile()
{
    delete m_document;
}

QString VexoFile::id() const
{
    return rootOf(m_document).getElementByPath({ SIGNED_DATA, INFORMATION, QStringLiteral("Id") }).getTextValue();
}

QVersionNumber VexoFile::version() const
{
    const XmlElement e = rootOf(m_document).getElementByPath({ SIGNED_DATA, INFORMATION, QStringLiteral("Version") });
    return QVersionNumber::fromString(e.getTextValue());
}

QString VexoFile::name() const
{
    return localizedInformation(m_document, QStringLiteral("Name"));
}

QStringList VexoFile::names() const
{
    QStringList result;
    for (const XmlElement &e :
            rootOf(m_document).getElementsByPath({ SIGNED_DATA, INFORMATION, QStringLiteral("Name") })) {
        const QString text = e.getTextValue();
        if (!text.isEmpty())
            result.append(text);
    }
    return result;
}

QString VexoFile::comment() const
{
    return localizedInformation(m_document, QStringLiteral("Comment"));
}

QString VexoFile::vendor() const
{
    return localizedInformation(m_document, QStringLiteral("Vendor"));
}

QUrl VexoFile::releaseNotes() const
{
    return QUrl(localizedInformation(m_document, QStringLiteral("ChangeLog")), QUrl::TolerantMode);
}

QString VexoFile::notes() const
{
    return localizedInformation(m_document, QStringLiteral("Notes"));
}

bool VexoFile::isValidPlatform() const
{
    const XmlElement e = rootOf(m_document).getElementByPath({ SIGNED_DATA, INFORMATION, QStringLiteral("Platform") });
    return e.isNull() || PlatformUtils::isValidPlatform(e.getTextValue());
}

QList<VexoFile::Resource> VexoFile::resources() const
{
    QList<Resource> result;
    const XmlElement container = rootOf(m_document).getElementByPath({ SIGNED_DATA, QStringLiteral("Resources") });
    if (container.isNull())
        return result;
    for (const XmlElement &archive : platformValid(container.getElementsByPath({ QStringLiteral("Archive") })))
        result.append(
                Resource(resolveUrl(archive.getTextValue()), archive.getAttributeValue(QStringLiteral("sha256"))));
    return result;
}

QList<VexoFile::Dependency> VexoFile::dependencies() const
{
    QList<Dependency> result;
    const XmlElement container = dependenciesElement(m_document);
    if (container.isNull())
        return result;
    for (const XmlElement &dependency : platformValid(container.getElementsByPath({ QStringLiteral("Dependency") }))) {
        result.append(Dependency(resolveUrl(dependency.getTextValue()),
                dependency.getAttributeValueBoolean(QStringLiteral("optional"), false)));
    }
    return result;
}

QList<VexoFile::Action> VexoFile::actions() const
{
    QList<Action> result;
    const XmlElement container = rootOf(m_document).getElementByPath({ SIGNED_DATA, QStringLiteral("Actions") });
    if (container.isNull())
        return result;
    for (const XmlElement &action : platformValid(container.getElementsByPath({ QStringLiteral("Action") }))) {
        const QString id = action.getElementByPath({ QStringLiteral("Id") }).getTextValue();
        const QString name = action.getElementByPathAndLocale({ QStringLiteral("Name") }, QLocale()).getTextValue();
        const bool hidden = action.getElementByPath({ QStringLiteral("Hidden") }).isNotNull();
        const QString path = action.getElementByPath({ QStringLiteral("Path") }).getTextValue();

        QList<Argument> arguments;
        for (const XmlElement &child : action.getElementByPath({ QStringLiteral("Arguments") }).getChildrenElements()) {
            const QString localName = child.getLocalName();
            if (localName == QLatin1String("Argument")) {
                arguments.append(Argument(child.getTextValue()));
            } else if (localName == QLatin1String("ForwardArguments")) {
                arguments.append(Argument(child.getAttributeValueInt(QStringLiteral("from"), 0),
                        child.getAttributeValueInt(QStringLiteral("to"), std::numeric_limits<int>::max())));
            } else {
                qWarning() << "Unknown element:" << localName;
            }
        }

        QMap<QString, QString> variables;
        const XmlElement environment = action.getElementByPath({ QStringLiteral("EnvironmentVariables") });
        for (const XmlElement &child : environment.getChildrenElements()) {
            const QString localName = child.getLocalName();
            if (localName != QLatin1String("EnvironmentVariable")) {
                qWarning() << "Unknown element:" << localName;
                continue;
            }
            const QString variable = child.getAttributeValue(QStringLiteral("name"));
            if (!variable.isEmpty())
                variables.insert(variable, child.getTextValue());
        }

        result.append(Action(id, name, hidden, path, arguments, variables));
    }
    return result;
}

bool VexoFile::isApplication() const
{
    return !actions().isEmpty();
}

QUrl VexoFile::resolveUrl(const QString &text) const
{
    return m_href.resolved(QUrl(text, QUrl::TolerantMode));
}

Result<PVexoFile> VexoFile::loadOnlineFromArray(const QByteArray &bytes, const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return failure<PVexoFile>(LOC, QStringLiteral("URL \"%1\" must be absolute").arg(url.toString()));

    const UserMessage refused(tr("Kontrola vydavateľa aplikácie zlyhala."), QString());
    if (bytes.size() > MaxDescriptorBytes) {
        const Result<> tooLarge = failure(LOC,
                QStringLiteral("Descriptor of %1 bytes exceeds the limit of %2 bytes")
                        .arg(bytes.size())
                        .arg(MaxDescriptorBytes));
        return Result<PVexoFile>(LOC, QString(), refused, tooLarge);
    }

    const Result<XmlDocument *> parsed = XmlDocument::newInstance(bytes);
    if (parsed.isError())
        return failure<PVexoFile>(LOC, parsed);
    XmlDocument *document = parsed.value;

    // The element the accessors take for their first step "SignedData"; null when there is none or several.
    const XmlElement signedElement = document->docElement().getPathStepElement(SIGNED_DATA);

    // The publisher check runs before the signature's references are digested (the costly part), on the
    // descriptor as it will be read; the digests then prove that what was judged is what was signed.
    // Signatures over the same content with the same transforms share its digest.
    XmlDocument::DigestCache digests;
    std::optional<Result<>> lastRefusal;
    for (unsigned int i = 0; i < MaxSignaturesTried; ++i) {
        PVexoFile candidate;
        Result<bool> trusted;
        const XmlDocument::SignerCheck signerCheck
                = [&](const QList<QSslCertificate> &certificates, bool coversWholeDocument) {
                      candidate.reset(new VexoFile(document, bytes, url, QString(), certificates.first(), false,
                              coversWholeDocument ? RootHref::Use : RootHref::Ignore));
                      CertificateVerifier verifier;
                      trusted = verifier.verify(candidate->signingCertificate(), certificates, candidate);
                      return trusted.isSuccess() && trusted.value;
                  };
        const Result<QList<QSslCertificate>> certificates
                = document->verify(i, signedElement, nullptr, signerCheck, &digests);
        if (certificates.isSuccess() && certificates.value.isEmpty()) {
            delete document;
            // Why the last signature tried was not accepted; no signature at all is a reason too.
            const Result<> reason
                    = lastRefusal ? *lastRefusal : failure(LOC, QStringLiteral("The descriptor has no signature"));
            return Result<PVexoFile>(LOC, QString(), refused, reason);
        }
        if (certificates.isSuccess())
            return success(candidate);
        lastRefusal = failure(LOC, QStringLiteral("Signature #%1 is not accepted").arg(i), certificates);
        if (!candidate)
            continue; // the signature does not verify or does not cover what is read: it does not count

        // Each attempt wraps the same document. A trusted signer whose references do not match does not count
        // either (a later signature over the whole document includes this one, for example).
        candidate->m_document = nullptr;
        if (trusted.isError() || !trusted.value) {
            const Result<PVexoFile> invalid(LOC, QStringLiteral("Invalid certificate #%1").arg(i), refused, trusted);
            qWarning().noquote() << invalid.trace();
            // A chain that verifies but is refused names no reason of its own: the subject or the restrictions.
            lastRefusal = trusted.isError()
                    ? failure(LOC, QStringLiteral("Invalid certificate #%1").arg(i), trusted)
                    : failure(LOC,
                            QStringLiteral("Invalid certificate #%1: its subject or restrictions do not allow this "
                                           "descriptor")
                                    .arg(i));
        }
    }
    delete document;
    const Result<> tooMany
            = failure(LOC, QStringLiteral("No signature among the first %1 is trusted").arg(MaxSignaturesTried));
    return Result<PVexoFile>(LOC, QString(), refused, tooMany);
}

Result<PVexoFile> VexoFile::loadOfflineFromFile(const QString &path, bool external)
{
    QFileInfo info(path);
    info.makeAbsolute();
    if (!info.isFile()) {
        return failure<PVexoFile>(LOC,
                FileError::fromOsNow(info.absoluteFilePath(), QString(), QFileDevice::UnspecifiedError, UserMessage()));
    }

    // Taken before the file is read, so the folder cannot be removed under the reader.
    const Result<QSharedPointer<LockManager::Lock>> lock = LockManager::instance()->lockUseLock(info.absolutePath());
    if (lock.isError())
        return failure<PVexoFile>(LOC, QString(), lock);

    const Result<QByteArray> read = readOfflineBytes(info.absoluteFilePath());
    if (read.isError())
        return failure<PVexoFile>(LOC, read);
    const QByteArray bytes = read.value;

    const Result<XmlDocument *> parsed = XmlDocument::newInstance(bytes);
    if (parsed.isError())
        return failure<PVexoFile>(LOC, parsed);

    PVexoFile vexo(new VexoFile(parsed.value, bytes, QUrl::fromLocalFile(info.absoluteFilePath()), info.absolutePath(),
            QSslCertificate(), external, RootHref::Use));
    vexo->m_useLock = lock.value;
    return success(vexo);
}

Result<PVexoFile> VexoFile::createDummy(const QString &id, const QString &name, const QString &vendor)
{
    Result<XmlDocument *> created = XmlDocument::newInstance(QByteArray());
    if (created.isError())
        return failure<PVexoFile>(LOC, created);
    XmlDocument *document = created.value;
    XmlElement root = document->createOrGetDocElement(NAMESPACE, QStringLiteral("Vexo"));
    XmlElement information = root.appendChildElement(NAMESPACE, SIGNED_DATA, QString(), {})
                                     .appendChildElement(NAMESPACE, INFORMATION, QString(), {});
    information.appendChildElement(NAMESPACE, QStringLiteral("Id"), id, {});
    information.appendChildElement(NAMESPACE, QStringLiteral("Name"), name, {});
    information.appendChildElement(NAMESPACE, QStringLiteral("Vendor"), vendor, {});
    return success(PVexoFile(new VexoFile(
            document, QByteArray(), QUrl(), QString(), QSslCertificate(), false, RootHref::Ignore, nullptr)));
}

Result<PVexoFile> VexoFile::convertAndSaveOfflineFile(const QString &path, const QString &finalPath) const
{
    // The copy is made only from bytes that are still trusted, in a fresh descriptor of its own.
    Result<PVexoFile> verified = loadOnlineFromArray(toXmlRaw(), href());
    if (verified.isError())
        return failure<PVexoFile>(LOC, verified);
    const PVexoFile copy = verified.value;
    const Reading accepted(*copy);
    XmlElement root = copy->m_document->docElement();

    root.getElementByPath({ SIGNED_DATA, QStringLiteral("Resources") }).remove();

    // Each dependency's product-id URL by the URL the accepted descriptor reads, to check the copy against.
    QHash<QUrl, QString> productIdTexts;
    const XmlElement dependencies = dependenciesElement(copy->m_document);
    if (dependencies.isNotNull()) {
        for (XmlElement dependency : dependencies.getElementsByPath({ QStringLiteral("Dependency") })) {
            if (!dependency.isValidForPlatform()) {
                dependency.remove();
                continue;
            }
            const QUrl productUrl = copy->resolveUrl(dependency.getTextValue());
            const QUrl productIdUrl = VexoManager::instance()->productIdUrlByProductUrl(productUrl);
            dependency.setTextValue(productIdUrl.toString());
            productIdTexts.insert(productUrl, productIdUrl.toString());
        }
    }

    const XmlElement actions = root.getElementByPath({ SIGNED_DATA, QStringLiteral("Actions") });
    if (actions.isNotNull()) {
        for (XmlElement action : actions.getElementsByPath({ QStringLiteral("Action") })) {
            if (!action.isValidForPlatform())
                action.remove();
        }
    }

    // The XML-Signature elements, which the lookups never read: a "Signature" of another namespace may hold
    // what was accepted.
    QList<XmlElement> signatures;
    if (root.isNotNull()) {
        xercesc::DOMNodeList *named = root.raw()->getElementsByTagNameNS(DSIG_NAMESPACE, u"Signature");
        for (XMLSize_t i = 0; i < named->getLength(); ++i)
            signatures.append(XmlElement(static_cast<xercesc::DOMElement *>(named->item(i))));
    }
    for (XmlElement signature : signatures)
        signature.remove();

    // Read back, the copy's root href would be taken as trusted; only one the signature covered may stay.
    if (copy->m_rootHref == RootHref::Ignore && root.isNotNull())
        root.raw()->removeAttribute(kavlo::xml::toXmlCh(QStringLiteral("href")));

    copy->m_offline = true;
    copy->m_installationDir = QFileInfo(finalPath).absolutePath();

    const Result<> written = copy->m_document->writeToFile(path, MaxOfflineDescriptorBytes);
    if (written.isError()) {
        QFile::remove(path);
        return failure<PVexoFile>(LOC, written);
    }
    const Result<> same = checkOfflineCopy(path, finalPath, m_external, accepted, productIdTexts);
    if (same.isError()) {
        QFile::remove(path);
        return failure<PVexoFile>(LOC, same);
    }

    Result<QSharedPointer<LockManager::Lock>> lock = LockManager::instance()->lockUseLock(copy->m_installationDir);
    if (lock.isError())
        return failure<PVexoFile>(LOC, lock);
    copy->m_useLock = lock.value;
    return success(copy);
}
