#pragma once

#include "result.h"
#include "vexofile.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// The store of installed products below the configuration folder: "products/<product folder>/<version>/", each
// version folder holding the unpacked archives and the offline descriptor copy "<id>.xml". The product folder is
// the id without slashes and backslashes. An id that leaves nothing usable after that ("", ".", ".."), that holds
// control characters, or whose descriptor file would lie outside its version folder names no product: every
// path of it is empty, lookups find nothing, and nothing is read or written for it.
//
// Loaded descriptors are cached until clearCache(); each holds a use lock on its version folder meanwhile.
class InstallationManager : public QObject
{
    Q_OBJECT

public:
    // The process-wide store, created by the first call from whichever thread, never destroyed.
    static InstallationManager *instance();

    explicit InstallationManager(QObject *parent = nullptr);

    // Forgets every cached descriptor (and so lets go of their use locks).
    void clearCache();

    QString dirProducts() const;
    // Empty for an id that names no product.
    QString dirProductById(QString id) const;
    // Empty for an id that names no product or a null version.
    QString dirProductByIdAndVersion(const QString &id, const QVersionNumber &version) const;
    // The offline descriptor copy of an installed version; empty for an id that names no product or a null version.
    QString fileOfflineDescriptor(const QString &id, const QVersionNumber &version) const;

    // Versions of the version folders of a product folder (a path, not an id), in listing order, unsorted.
    QList<QVersionNumber> listVersions(const QString &productDir);
    // The newest installed version; null when none is installed or the id names no product.
    QVersionNumber findLatestInstalledProductVersion(const QString &id);

    // The offline descriptor copy of an installed version (a null version: the newest). Success without a
    // descriptor when the version is not installed or its copy is missing; a copy that fails to load gives that
    // failure, and the next lookup tries again.
    Result<PVexoFile> getInstalledVexoFileById(const QString &id, const QVersionNumber &version);

    // External products are not supported on this platform: always success without a descriptor.
    Result<PVexoFile> getExternalVexoFile(const QUrl &url);
    Result<PVexoFile> getExternalVexoFileById(const QString &id);

private:
    QMutex m_mutex;
    QMap<QString, Result<PVexoFile>> m_installedCache;
    QMap<QString, Result<PVexoFile>> m_externalCache;
};

// A version folder's name as a version: only whole names of dot-separated numbers count; null otherwise.
QVersionNumber parseVersionNumber(QString text);
