#pragma once

#include "foundation/lockmanager.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>

class XmlDocument;

// One parsed Vexo descriptor: a product version's identity, texts, archives, actions and dependencies.
// Every question walks the document again (reading text normalises it), so one thread at a time reads a
// descriptor. Elements are found by local name in any namespace; those whose "platform" attribute
// excludes this platform are skipped where lists are read.
class VexoFile : public QObject
{
    Q_OBJECT

public:
    // One item of an action's argument list: a literal, or a range of the arguments the launch forwards.
    class Argument
    {
    public:
        Argument(const QString &value) : m_value(value) { }
        Argument(int from, int to) : m_forwardArguments(true), m_from(from), m_to(to) { }

        bool isForwardArguments() const { return m_forwardArguments; }
        QString value() const { return m_value; }
        int from() const { return m_from; }
        // Inclusive.
        int to() const { return m_to; }

        bool operator==(const Argument &) const = default;

    private:
        bool m_forwardArguments = false;
        QString m_value;
        int m_from = 0;
        int m_to = 0;
    };

    class Action
    {
    public:
        Action() = default;
        Action(const QString &id, const QString &name, bool hidden, const QString &path,
                const QList<VexoFile::Argument> &arguments, const QMap<QString, QString> &enviromentVariables)
            : m_id(id),
              m_name(name),
              m_hidden(hidden),
              m_path(path),
              m_arguments(arguments),
              m_enviromentVariables(enviromentVariables)
        { }

        QString id() const { return m_id; }
        QString name() const { return m_name; }
        bool hidden() const { return m_hidden; }
        // Unexpanded: the launch resolves ${NAME} references.
        QString path() const { return m_path; }
        QList<VexoFile::Argument> arguments() const { return m_arguments; }
        QMap<QString, QString> enviromentVariables() const { return m_enviromentVariables; }

        bool operator==(const Action &) const = default;

    private:
        QString m_id;
        QString m_name;
        bool m_hidden = false;
        QString m_path;
        QList<VexoFile::Argument> m_arguments;
        QMap<QString, QString> m_enviromentVariables;
    };

    // An archive to install: its URL resolved against the descriptor's URL and its SHA-256 in Base64.
    class Resource
    {
    public:
        Resource(const QUrl &href, const QString &sha256) : m_href(href), m_sha256(sha256) { }

        QUrl href() const { return m_href; }
        // As written; empty when the descriptor gives none.
        QString sha256() const { return m_sha256; }

        bool operator==(const Resource &) const = default;

    private:
        QUrl m_href;
        QString m_sha256;
    };

    // Another product's descriptor URL, resolved against the descriptor's URL.
    class Dependency
    {
    public:
        Dependency(const QUrl &href, const bool &optional) : m_href(href), m_optional(optional) { }

        QUrl href() const { return m_href; }
        bool optional() const { return m_optional; }

        bool operator==(const Dependency &) const = default;

    private:
        QUrl m_href;
        bool m_optional;
    };

    // Whether the root's "href" attribute may replace the load URL as the base of relative archive and
    // dependency URLs. Only a signature over the whole document vouches for it; under a signature that
    // covers less, anyone could rebase the archives to another host.
    enum class RootHref { Use, Ignore };

    // Limits no honest descriptor reaches, so that a hostile one costs little before it is refused: a descriptor
    // is some 10 KB and carries one signature (two while a publisher changes keys). Any page can name a URL.
    static constexpr qsizetype MaxDescriptorBytes = 1024 * 1024;
    static constexpr unsigned int MaxSignaturesTried = 4;
    // The offline copy is an accepted descriptor pretty-printed, less its archives and signatures: an honest one
    // grows by the indentation only. Anything larger was not written by this program from an accepted
    // descriptor, and would cost every launch that reads it.
    static constexpr qsizetype MaxOfflineDescriptorBytes = 4 * MaxDescriptorBytes;

    // Takes ownership of `document`. For the loaders only; they set the offline flag afterwards.
    VexoFile(XmlDocument *document, const QByteArray &raw, const QUrl &url, const QString &installationDir,
            const QSslCertificate &signingCertificate, bool external, RootHref rootHref, QObject *parent = nullptr);
    ~VexoFile() override;

    // The trust gate for descriptors from the network or the HTTP cache: trusted only when one of its signatures,
    // tried in document order, verifies, covers the "SignedData" that the accessors read (or the whole
    // document), and its signer passes the publisher check. `url` must be absolute; it is the descriptor's URL
    // unless a signature over the whole document vouches for the root's "href". Refused without a closer look:
    // more than MaxDescriptorBytes, or no trusted signature among the first MaxSignaturesTried. A signature's
    // references are digested only once its signer has passed the publisher check.
    static Result<QSharedPointer<VexoFile>> loadOnlineFromArray(const QByteArray &bytes, const QUrl &url);
    // The offline copy in an installed version's folder, read without a signature check (it was verified
    // before it was written). Refused beyond MaxOfflineDescriptorBytes. Holds a use lock on the folder for as
    // long as the descriptor lives.
    static Result<QSharedPointer<VexoFile>> loadOfflineFromFile(const QString &path, bool external);

    QString id() const;
    // Leading numeric segments of "Version"; null when absent, repeated or not numeric.
    QVersionNumber version() const;
    // The "Name" for the current language.
    QString name() const;
    // Every non-empty "Name" of every language, in document order.
    QStringList names() const;
    QString comment() const;
    QString vendor() const;
    QUrl releaseNotes() const;
    QString notes() const;
    // The descriptor-wide "Platform" filter; true without one.
    bool isValidPlatform() const;
    QList<VexoFile::Resource> resources() const;
    QList<VexoFile::Dependency> dependencies() const;
    QList<VexoFile::Action> actions() const;
    bool isApplication() const;

    QUrl href() const { return m_href; }
    QUrl resolveUrl(const QString &text) const;
    QString instalationDir() const { return m_installationDir; }
    bool isExternal() const { return m_external; }
    bool offline() const { return m_offline; }
    QSslCertificate signingCertificate() const { return m_signingCertificate; }
    QByteArray toXmlRaw() const { return m_raw; }

    // Writes the offline copy of this trusted descriptor to `path` (in the installation's temporary folder) and
    // returns it as a descriptor of `finalPath`, the place the copy has once the version folder is in place: the
    // raw bytes verified again, without archives, signatures and other platforms' actions and dependencies, with
    // dependencies as product-id URLs and without a root href the signature did not cover. The written copy is
    // read back and must read as this descriptor does (identity, texts, actions, dependencies); otherwise, or
    // beyond MaxOfflineDescriptorBytes, it is removed and the call fails. The returned descriptor holds a use lock
    // on the final folder. This descriptor is not changed.
    Result<QSharedPointer<VexoFile>> convertAndSaveOfflineFile(const QString &path, const QString &finalPath) const;

    // An unsigned descriptor that exists only in memory: "Vexo"/"SignedData"/"Information" with "Id", "Name"
    // and "Vendor", in the descriptor namespace, so that the accessors read them back.
    static Result<QSharedPointer<VexoFile>> createDummy(const QString &id, const QString &name, const QString &vendor);

private:
    XmlDocument *m_document;
    QByteArray m_raw;
    bool m_offline = false;
    bool m_external;
    QUrl m_href;
    QString m_installationDir;
    QSslCertificate m_signingCertificate;
    QSharedPointer<LockManager::Lock> m_useLock;
    // Whether the root's "href" was taken; the offline copy drops one that was not.
    RootHref m_rootHref;
};

using PVexoFile = QSharedPointer<VexoFile>;
