#pragma once

#include "descriptor/vexofile.h"
#include "foundation/lockmanager.h"
#include "foundation/progresscallback.h"
#include "foundation/result.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>
#include <functional>

// The store of installed products below the configuration folder: "products/<product folder>/<version>/", each
// version folder holding the unpacked archives and the offline descriptor copy "<product folder>.xml". The
// product folder is the id without slashes and backslashes. An id that leaves nothing usable after that ("",
// ".", ".."), or that holds control characters, names no product: every path of it is empty, lookups find
// nothing, and nothing is read or written for it.
//
// Loaded descriptors are cached until clearCache(); each holds a use lock on its version folder meanwhile. The
// caches are guarded: the GUI thread and workers may ask at once.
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
    // The offline descriptor copy of an installed version, named after the product folder (so no name in the
    // id can lead out of the version folder); empty for an id that names no product or a null version.
    QString fileOfflineDescriptor(const QString &id, const QVersionNumber &version) const;

    // Names of the product folders, sorted case-sensitively; transient ".tmp" and ".del" entries left out, and
    // with `withVersions` also the folders that hold no version folder.
    QStringList listProducts(bool withVersions);
    // Versions of the version folders of a product folder (a path, not an id), in listing order, unsorted.
    QList<QVersionNumber> listVersions(const QString &productDir);
    // The newest installed version; null when none is installed or the id names no product.
    QVersionNumber findLatestInstalledProductVersion(const QString &id);

    // The offline descriptor copy of an installed version (a null version: the newest). Success without a
    // descriptor when the version is not installed or its copy is missing; a copy that fails to load, or that
    // belongs to another id of the same product folder, gives a failure, and the next lookup tries again.
    Result<PVexoFile> getInstalledVexoFileById(const QString &id, const QVersionNumber &version);
    // The newest installed descriptor of the product the URL names.
    Result<PVexoFile> getInstalledVexoFile(const QUrl &url);
    // Every installed version of every product that loads; the others are logged and left out.
    QList<PVexoFile> getAllInstalledVexoFiles();

    // External products are not supported on this platform: they are never found.
    QString findExternalProduct(const QString &id);
    Result<PVexoFile> getExternalVexoFile(const QUrl &url);
    Result<PVexoFile> getExternalVexoFileById(const QString &id);
    QList<PVexoFile> getAllExternalVexoFiles();

    // Runs after a version is in place (with its folder), or for the launcher's own product with the unpacked
    // temporary folder, which is removed when it returns.
    using PostInstall = std::function<Result<>(QString folder, ProgressCallback progress)>;

    // Installs one version of a verified online descriptor: waits for the version's install lock, downloads
    // each archive into a file beside a temporary folder while hashing it, checks its SHA-256, unpacks it into
    // that folder, writes the offline copy and renames the folder into place. Either the version folder
    // appears complete or nothing changes. Throws InterruptedException between steps.
    Result<PVexoFile> installProduct(PVexoFile file, ProgressCallback progress, PostInstall postInstall);

    // Removes one version unless a lock of any process names it (success holding false then).
    Result<bool> uninstallProductByIdAndVersion(QString id, QVersionNumber version, ProgressCallback progress);
    // Removes every version of every product, then cleans: 1 all removed, 0 some failed, -1 interrupted.
    int uninstallAllProducts(ProgressCallback progress);
    // Removes versions nothing needs, stale temporary entries and orphaned shortcuts; records "dirty".
    bool cleanAll(ProgressCallback progress);
    // cleanAll when the last clean-up left "dirty" set.
    void cleanAllIfNeeded(ProgressCallback progress);
    bool cleanProductById(QString id, ProgressCallback progress);
    bool cleanTemp(ProgressCallback progress);
    bool cleanDesktopIntegrations(ProgressCallback progress);

    // The clock cleanTemp judges ages by; null restores the real one.
    void setClock(std::function<QDateTime()> now);

    static const QString LauncherProductId;

private:
    // Moves a version folder to a fresh ".del" name and deletes it there. `ownLock` (an install lock of the
    // caller on the folder) does not count as a use of it. Success holding false while the folder is in use.
    Result<bool> removeVersionFolder(const QString &versionDir, const QSharedPointer<LockManager::Lock> &ownLock);
    // Whether a leftover entry of the product folder (a ".tmp" folder or download file) may go.
    bool isStaleInstallLeftover(const QString &productDir, const QString &name, const QDateTime &now);

    // A loaded copy with the id it holds, read once when it was loaded: a descriptor is read by one thread at
    // a time, and cached ones are handed to several.
    struct InstalledCopy
    {
        QString id;
        Result<PVexoFile> result;
    };

    // The copy of a version folder, from the cache or loaded and cached; `id` null accepts any id that names
    // this product folder.
    Result<PVexoFile> installedCopy(const QString &file, const QString &id);

    QMutex m_mutex;
    // Keyed by the copy's path.
    QMap<QString, InstalledCopy> m_installedCache;
    QMap<QString, Result<PVexoFile>> m_externalCache;
    std::function<QDateTime()> m_now;
};

// A version folder's name as a version: only the canonical text of a version counts ("1.4", not "01.4" or
// "1.4-beta"), since a version's folder is looked up by that text; null otherwise.
QVersionNumber parseVersionNumber(QString text);
