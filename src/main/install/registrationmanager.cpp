/*
 * Registers the launcher, for the current user, as a native messaging host for Chrome and Firefox
 * and as a URL handler. reg first has InstallationFileManager place its files, then regUser writes
 * one manifest per browser family into the configuration folder and links it into every browser
 * folder of that family. unreg reverses both steps. Registration is per user only: the system-wide
 * variants always fail. Each step runs even when an earlier one failed, and the first failure is
 * what reg returns.
 */
#include "install/registrationmanager.h"

#include "foundation/fileerror.h"
#include "foundation/fileoperations.h"
#include "foundation/locations.h"
#include "install/installationfilemanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Also the stem of the link name that browsers look up in their folders.
const QString hostName = QStringLiteral("sk.orvena.velto2.nm");

// The bridge extension's identifiers are build settings (KAVLO_CHROME_EXTENSION_IDS, KAVLO_FIREFOX_EXTENSION_ID).
QJsonArray chromeOrigins()
{
    QJsonArray origins;
    const QStringList ids = QStringLiteral(KAVLO_CHROME_EXTENSION_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        origins.append(QStringLiteral("chrome-extension://%1/").arg(id.trimmed()));
    return origins;
}

QString createNmManifest(bool firefox)
{
    QJsonObject manifest;
    manifest.insert(QStringLiteral("name"), hostName);
    manifest.insert(QStringLiteral("description"), QStringLiteral("Velto 2 native messaging host"));
    manifest.insert(QStringLiteral("path"), QDir::toNativeSeparators(Locations::fileNmApp()));
    manifest.insert(QStringLiteral("type"), QStringLiteral("stdio"));
    // Firefox names allowed extensions by id, while Chrome names allowed origins by URL.
    if (firefox)
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{ QStringLiteral(KAVLO_FIREFOX_EXTENSION_ID) });
    else
        manifest.insert(QStringLiteral("allowed_origins"), chromeOrigins());
    return QString::fromUtf8(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
}

Result<> writeManifest(const QString &path, bool firefox)
{
    // Written aside and renamed over the old manifest, so a browser never reads half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(LOC, FileError::fromQtNow(file, QString()));
    const QByteArray bytes = createNmManifest(firefox).toUtf8();
    // A short write counts as a failure as well; without a commit, the old manifest stays in
    // place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failure(LOC, FileError::fromQtNow(file, QString()));
    return success();
}

bool isOurManifestPath(const QString &target)
{
    const QString name = QFileInfo(target).fileName();
    // Only the file name is compared, so a link to either manifest name in any folder counts as
    // ours.
    return name == QLatin1String("manifest-chrome.json") || name == QLatin1String("manifest-firefox.json");
}

// Links the manifest into a browser folder. A link of ours that points elsewhere (a configuration folder
// that moved) is replaced; anything else of that name belongs to someone else and stays.
void linkManifest(const QString &folder, const QString &manifest)
{
    // If the folder cannot be made, the link below fails and is logged.
    QDir().mkpath(folder);
    const QString link = QDir(folder).absoluteFilePath(RegistrationManager::linkName());
    const QFileInfo entry(link);
    if (entry.isSymLink()) {
        const QString target = symLinkTarget(link);
        // It is already linked to this manifest, so there is nothing to change.
        if (target == manifest)
            return;
        if (!isOurManifestPath(target)) {
            qWarning().noquote() << "Leaving a foreign link alone:" << link << "->" << target;
            return;
        }
        // QFile::link never overwrites an existing entry, so the old link has to go first.
        if (!QFile::remove(link)) {
            qWarning().noquote() << "Could not replace the link" << link;
            return;
        }
    } else if (entry.exists()) {
        qWarning().noquote() << "Leaving a file that is not our link alone:" << link;
        return;
    }
    if (!QFile::link(manifest, link))
        qWarning().noquote() << "Could not link" << link << "to" << manifest;
}

// Removes the manifest link of a browser folder; only a link is removed, never a file someone put there.
void unlinkManifest(const QString &folder)
{
    const QString link = QDir(folder).absoluteFilePath(RegistrationManager::linkName());
    // isSymLink is checked before exists, so a dangling link is removed as well.
    if (QFileInfo(link).isSymLink())
        QFile::remove(link);
    else if (QFileInfo::exists(link))
        qWarning().noquote() << "Leaving a file that is not our link alone:" << link;
}

} // namespace

RegistrationManager::RegistrationManager()
    : m_nmManifestChrome("manifest-chrome.json"), m_nmManifestFirefox("manifest-firefox.json")
{ }

QString RegistrationManager::linkName()
{
    return hostName + QLatin1String(".json");
}

Result<> RegistrationManager::reg(bool system)
{
    // The system folder is made only when Locations names one.
    if (system && !Locations::dirConfigSys().isEmpty())
        QDir().mkpath(Locations::dirConfigSys());
    // Its files are put in place before any manifest names them.
    InstallationFileManager().install(system);
    return system ? regSystem() : regUser();
}

Result<> RegistrationManager::unreg(bool system)
{
    InstallationFileManager().uninstall(system);
    return system ? unregSystem() : unregUser();
}

Result<> RegistrationManager::regUser()
{
    const QDir config(Locations::dirConfig());
    const QString chrome = config.absoluteFilePath(QString::fromUtf8(m_nmManifestChrome));
    const QString firefox = config.absoluteFilePath(QString::fromUtf8(m_nmManifestFirefox));

    // The Chrome links are made even when this write failed, and this result is kept as the first
    // failure.
    Result<> result = createNmManifestChrome(chrome);
    const QList<BrowserFolder> folders = browserFolders();
    for (const BrowserFolder &folder : folders) {
        if (!folder.firefox)
            linkManifest(folder.path, chrome);
    }
    const Result<> firefoxResult = createNmManifestFirefox(firefox);
    // A later failure is taken only while nothing has failed yet, so the first error is the one
    // reported.
    if (result.isSuccess() && firefoxResult.isError())
        result = firefoxResult;
    for (const BrowserFolder &folder : folders) {
        if (folder.firefox)
            linkManifest(folder.path, firefox);
    }
    const Result<> handlerResult = regUrlHandler();
    if (result.isSuccess() && handlerResult.isError())
        result = handlerResult;
    return result;
}

Result<> RegistrationManager::unregUser()
{
    const QDir config(Locations::dirConfig());
    // Failures to remove the manifests are ignored; the result comes only from unregistering the
    // URL handler.
    QFile::remove(config.absoluteFilePath(QString::fromUtf8(m_nmManifestChrome)));
    QFile::remove(config.absoluteFilePath(QString::fromUtf8(m_nmManifestFirefox)));
    const QList<BrowserFolder> folders = browserFolders();
    for (const BrowserFolder &folder : folders)
        unlinkManifest(folder.path);
    return unregUrlHandler();
}

Result<> RegistrationManager::regSystem()
{
    // System-wide registration always fails here, whatever the caller asks.
    return failure(LOC, QStringLiteral("Not supported"));
}

Result<> RegistrationManager::unregSystem()
{
    return failure(LOC, QStringLiteral("Not supported"));
}

Result<> RegistrationManager::createNmManifestChrome(QString path)
{
    return writeManifest(path, false);
}

Result<> RegistrationManager::createNmManifestFirefox(QString path)
{
    return writeManifest(path, true);
}
