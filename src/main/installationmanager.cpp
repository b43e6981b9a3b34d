#include "installationmanager.h"

#include "locations.h"
#include "urlutils.h"
#include "vexomanager.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>

namespace {

// The product folder's name, or a null string when the id names no product. The id becomes a path: whatever
// could climb out of the store or confuse a listing is refused rather than mended.
QString productFolderName(const QString &id)
{
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    QString name = id;
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QStringList listFolders(const QString &dir)
{
    // Folders and links to folders, no hidden entries, by name without regard to case.
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

} // namespace

QVersionNumber parseVersionNumber(QString text)
{
    const QVersionNumber version = QVersionNumber::fromString(text);
    // Leading zeros, signs, blanks, trailing text and segments out of range all fail the round trip.
    if (version.isNull() || version.toString() != text)
        return QVersionNumber();
    return version;
}

InstallationManager *InstallationManager::instance()
{
    static InstallationManager *const manager = new InstallationManager;
    return manager;
}

InstallationManager::InstallationManager(QObject *parent) : QObject(parent)
{ }

void InstallationManager::clearCache()
{
    // Released outside the mutex: the last reference to a descriptor unlocks its folder in the lock database.
    QMap<QString, InstalledCopy> installed;
    QMap<QString, Result<PVexoFile>> external;
    {
        QMutexLocker locker(&m_mutex);
        installed.swap(m_installedCache);
        external.swap(m_externalCache);
    }
}

QString InstallationManager::dirProducts() const
{
    return Locations::dirConfig() + QLatin1String("/products");
}

QString InstallationManager::dirProductById(QString id) const
{
    const QString name = productFolderName(id);
    if (name.isNull())
        return QString();
    return dirProducts() + QLatin1Char('/') + name;
}

QString InstallationManager::dirProductByIdAndVersion(const QString &id, const QVersionNumber &version) const
{
    const QString productDir = dirProductById(id);
    if (productDir.isEmpty() || version.isNull())
        return QString();
    return productDir + QLatin1Char('/') + version.toString();
}

QString InstallationManager::fileOfflineDescriptor(const QString &id, const QVersionNumber &version) const
{
    const QString versionDir = dirProductByIdAndVersion(id, version);
    if (versionDir.isEmpty())
        return QString();
    return versionDir + QLatin1Char('/') + productFolderName(id) + QLatin1String(".xml");
}

QStringList InstallationManager::listProducts(bool withVersions)
{
    QStringList products;
    for (const QString &name : listFolders(dirProducts())) {
        if (name.endsWith(QLatin1String(".del")) || name.endsWith(QLatin1String(".tmp")))
            continue;
        if (withVersions && listVersions(dirProducts() + QLatin1Char('/') + name).isEmpty())
            continue;
        products.append(name);
    }
    // By UTF-16 code units, capitals first.
    std::sort(products.begin(), products.end());
    return products;
}

QList<QVersionNumber> InstallationManager::listVersions(const QString &productDir)
{
    QList<QVersionNumber> versions;
    for (const QString &name : listFolders(productDir)) {
        const QVersionNumber version = parseVersionNumber(name);
        if (!version.isNull())
            versions.append(version);
    }
    return versions;
}

QVersionNumber InstallationManager::findLatestInstalledProductVersion(const QString &id)
{
    const QString productDir = dirProductById(id);
    if (productDir.isEmpty())
        return QVersionNumber();
    QVersionNumber latest;
    for (const QVersionNumber &version : listVersions(productDir)) {
        if (QVersionNumber::compare(version, latest) > 0)
            latest = version;
    }
    return latest;
}

Result<PVexoFile> InstallationManager::getInstalledVexoFileById(const QString &id, const QVersionNumber &version)
{
    if (version.isNull()) {
        const QVersionNumber latest = findLatestInstalledProductVersion(id);
        if (latest.isNull())
            return success(PVexoFile());
        return getInstalledVexoFileById(id, latest);
    }
    const QString file = fileOfflineDescriptor(id, version);
    if (file.isEmpty())
        return success(PVexoFile());
    return installedCopy(file, id);
}

Result<PVexoFile> InstallationManager::installedCopy(const QString &file, const QString &id)
{
    // Ids such as "a/b" and "ab" share a product folder, and so a copy: each sees only its own.
    const auto mismatch = [&](const QString &heldId) -> Result<PVexoFile> {
        return failure<PVexoFile>(LOC,
                QStringLiteral("The offline descriptor \"%1\" belongs to the product \"%2\", not to \"%3\"")
                        .arg(file, heldId, id));
    };
    {
        QMutexLocker locker(&m_mutex);
        const auto cached = m_installedCache.constFind(file);
        if (cached != m_installedCache.constEnd()) {
            if (!id.isNull() && cached->id != id)
                return mismatch(cached->id);
            return cached->result;
        }
    }

    if (!QFileInfo::exists(file))
        return success(PVexoFile());

    // Loaded outside the guard: loading takes a use lock in the lock database, which may wait.
    Result<PVexoFile> result = VexoFile::loadOfflineFromFile(file, false);
    if (result.isError() || !result.value)
        return result;
    const QString heldId = result.value->id();
    if (!id.isNull() && heldId != id)
        return mismatch(heldId);
    if (id.isNull() && productFolderName(heldId) != QFileInfo(file).completeBaseName()) {
        return failure<PVexoFile>(LOC,
                QStringLiteral("The offline descriptor \"%1\" holds the product \"%2\" of another folder")
                        .arg(file, heldId));
    }

    QMutexLocker locker(&m_mutex);
    // A lookup on another thread may have come first; every caller gets the one that is kept. The one let go
    // here is released after the guard, with `result`.
    auto cached = m_installedCache.constFind(file);
    if (cached == m_installedCache.constEnd())
        cached = m_installedCache.insert(file, InstalledCopy{ heldId, result });
    if (!id.isNull() && cached->id != id)
        return mismatch(cached->id);
    return cached->result;
}

Result<PVexoFile> InstallationManager::getInstalledVexoFile(const QUrl &url)
{
    const QString id = VexoManager::instance()->productIdByProductUrl(url);
    if (id.isEmpty())
        return success(PVexoFile());
    return instance()->getInstalledVexoFileById(id, QVersionNumber());
}

QList<PVexoFile> InstallationManager::getAllInstalledVexoFiles()
{
    QList<PVexoFile> files;
    for (const QString &name : listFolders(dirProducts())) {
        const QString productDir = dirProductById(name);
        // A folder whose name is no product id (".." cannot be listed, control characters can).
        if (productDir.isEmpty() || productFolderName(name) != name)
            continue;
        for (const QVersionNumber &version : listVersions(productDir)) {
            const Result<PVexoFile> found = installedCopy(fileOfflineDescriptor(name, version), QString());
            if (found.isError()) {
                qWarning().noquote() << failure(LOC,
                        QStringLiteral("Installed version \"%1\" left out")
                                .arg(dirProductByIdAndVersion(name, version)),
                        found)
                                                .trace();
            } else if (found.value)
                files.append(found.value);
        }
    }
    return files;
}

QString InstallationManager::findExternalProduct(const QString &)
{
    return QString();
}

Result<PVexoFile> InstallationManager::getExternalVexoFile(const QUrl &url)
{
    const QString id = UrlUtils::getProductId(url);
    if (id.isEmpty())
        return success(PVexoFile());
    return getExternalVexoFileById(id);
}

Result<PVexoFile> InstallationManager::getExternalVexoFileById(const QString &id)
{
    QMutexLocker locker(&m_mutex);
    const auto cached = m_externalCache.constFind(id);
    if (cached != m_externalCache.constEnd())
        return *cached;
    const Result<PVexoFile> none = success(PVexoFile());
    m_externalCache.insert(id, none);
    return none;
}

QList<PVexoFile> InstallationManager::getAllExternalVexoFiles()
{
    return QList<PVexoFile>();
}
