#include "installationmanager.h"

#include "locations.h"
#include "urlutils.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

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
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(text, &end);
    if (version.isNull() || end != text.size())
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
    QMap<QString, Result<PVexoFile>> installed;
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
    // The file keeps the id as it is, slashes included; ".." steps in it must not lead out of the version folder.
    const QString file = QDir::cleanPath(versionDir + QLatin1Char('/') + id + QLatin1String(".xml"));
    if (!file.startsWith(versionDir + QLatin1Char('/')))
        return QString();
    return file;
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

    const QString key = id + QLatin1Char('@') + version.toString();
    {
        QMutexLocker locker(&m_mutex);
        const auto cached = m_installedCache.constFind(key);
        if (cached != m_installedCache.constEnd())
            return *cached;
    }

    if (!QFileInfo::exists(file))
        return success(PVexoFile());

    Result<PVexoFile> result = VexoFile::loadOfflineFromFile(file, false);
    if (result.isSuccess() && result.value) {
        QMutexLocker locker(&m_mutex);
        // A lookup on another thread may have come first; every caller gets the one that is kept.
        const auto cached = m_installedCache.constFind(key);
        if (cached != m_installedCache.constEnd())
            return *cached;
        m_installedCache.insert(key, result);
    }
    return result;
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
