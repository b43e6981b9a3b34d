/*
 * Places and removes application-bundle shortcuts for installed products. install() takes the
 * ".app" folders a version ships for Applications and Desktop, refuses any bundle without a marker
 * naming the product, and copies each into place, replacing only an existing bundle whose markers
 * show it is ours. Removal walks the ".app" folders of both shortcut folders, reads each bundle's
 * markers for a product id, and deletes the bundles a predicate selects. Separately, an
 * environment is built once from the system's, extended with product values by updateVariables(),
 * and used by resolveVariables() to expand text.
 */
#include "install/desktopintegrationmanager.h"

#include "foundation/fileoperations.h"
#include "foundation/locations.h"
#include "foundation/platformutils.h"
#include "install/desktopintegrationmanager_p.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

const QString DesktopIntegrationManager::LauncherId = QStringLiteral("sk.orvena.kavlo2");

namespace {

const QString resources = QStringLiteral("/Contents/Resources/");

// Listing order of this class: no hidden entries, by name without regard to case.
QStringList list(const QString &dir, QDir::Filters filters)
{
    return QDir(dir).entryList(filters | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool entryExists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isRealFolder(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The bundle names of a folder: real subfolders ending in ".app" (letter case counts). Links are left out:
// they are not ours, and what they point at is nobody's business here.
QStringList bundles(const QString &dir)
{
    QStringList names;
    for (const QString &name : list(dir, QDir::Dirs | QDir::NoSymLinks)) {
        if (name.endsWith(QLatin1String(".app")) && isRealFolder(dir + QLatin1Char('/') + name))
            names.append(name);
    }
    return names;
}

struct Markers
{
    // The product id the markers name; empty when they name none.
    QString id;
    // Whether any marker of ours is there.
    bool ours = false;
};

Markers readMarkers(const QString &bundle)
{
    const QString launcher = DesktopIntegrationManager::LauncherId;
    const QString folder = bundle + resources;
    Markers markers;
    bool launcherMarker = false;
    QString candidate;
    // Both marker forms are plain files, so only files and system entries are listed; folders are
    // never markers.
    for (const QString &name : list(folder, QDir::Files | QDir::System)) {
        if (name.endsWith(QLatin1String(".icns"), Qt::CaseInsensitive))
            continue;
        // A name that starts with the launcher id but goes on with anything other than '_' matches
        // neither marker form and is not taken as a candidate.
        if (name.startsWith(launcher)) {
            if (name.size() == launcher.size()) {
                launcherMarker = true;
                markers.ours = true;
            } else if (name.at(launcher.size()) == QLatin1Char('_')) {
                markers.ours = true;
                // Example: a file named LauncherId + "_abc" yields the id "abc"; this direct form
                // wins at once over any bare marker.
                markers.id = name.mid(launcher.size() + 1);
                return markers;
            }
            continue;
        }
        // With only the bare launcher marker, the id is the last qualifying file in
        // case-insensitive name order.
        if (name.startsWith(QLatin1String("sk.")) && QFileInfo(folder + name).size() < 6)
            candidate = name;
    }
    if (launcherMarker)
        markers.id = candidate;
    return markers;
}

Result<> installAppBundle(const QString &source, const QString &target, const QString &id)
{
    QDir().mkpath(target);
    const QString launcher = DesktopIntegrationManager::LauncherId;
    for (const QString &name : bundles(source)) {
        const QString bundle = source + QLatin1Char('/') + name;
        // Accepted are either the combined marker LauncherId_<id> or the bare launcher marker
        // together with a file named by the id itself, the same two forms readMarkers()
        // recognises.
        const bool valid = entryExists(bundle + resources + launcher + QLatin1Char('_') + id)
                || (entryExists(bundle + resources + launcher) && entryExists(bundle + resources + id));
        if (!valid)
            return failure(LOC, QStringLiteral("Invalid app bundle"));
        const QString to = target + QLatin1Char('/') + name;
        // lstat is used, so even a dangling link of that name counts as taken and is left alone.
        if (entryExists(to)) {
            // Only a shortcut of ours is replaced; a user's own entry of that name stays, and so does ours.
            if (!isRealFolder(to) || !readMarkers(to).ours) {
                qWarning().noquote() << QStringLiteral("Shortcut \"%1\" not placed: \"%2\" is not ours").arg(name, to);
                continue;
            }
            removeTree(to);
        }
        const Result<> copied = DesktopIntegrationManagerPrivate::placeBundle(bundle, to);
        // A failed copy stops the loop, so later bundles of this folder are not placed.
        if (copied.isError())
            return failure(LOC, QString(), copied);
    }
    return success();
}

bool uninstallAppBundle(const QString &folder, const std::function<bool(const QString &)> &predicate)
{
    bool ok = true;
    for (const QString &name : bundles(folder)) {
        const QString bundle = folder + QLatin1Char('/') + name;
        const QString id = readMarkers(bundle).id;
        // Bundles whose markers name no product are never removed, whatever the predicate says.
        if (!id.isEmpty() && predicate(id) && !removeTree(bundle))
            ok = false;
    }
    return ok;
}

} // namespace

DesktopIntegrationManager::DesktopIntegrationManager(QObject *parent)
    : QObject(parent), d(std::make_unique<DesktopIntegrationManagerPrivate>())
{ }

DesktopIntegrationManager::~DesktopIntegrationManager() = default;

Result<> DesktopIntegrationManager::install(PVexoFile file)
{
    if (!file || file->instalationDir().isEmpty())
        return failure(LOC, QStringLiteral("No installed product"));
    const QString base = file->instalationDir() + QLatin1String("/integrations/mac");
    Result<> r = installAppBundle(
            base + QLatin1String("/Applications"), DesktopIntegrationManagerPrivate::applicationsTarget(), file->id());
    if (r.isError())
        return failure(LOC, QString(), r);
    // If the Desktop step fails, the Applications shortcuts just placed stay.
    r = installAppBundle(base + QLatin1String("/Desktop"), DesktopIntegrationManagerPrivate::desktopDir(), file->id());
    if (r.isError())
        return failure(LOC, QString(), r);
    return success();
}

Result<> DesktopIntegrationManager::uninstall(const QString &id)
{
    const auto same = [&id](const QString &other) { return other == id; };
    const bool applications = uninstallAppBundle(DesktopIntegrationManagerPrivate::applicationsDir(), same);
    // Both folders are always tried, even when the first removal failed.
    const bool desktop = uninstallAppBundle(DesktopIntegrationManagerPrivate::desktopDir(), same);
    if (!applications || !desktop)
        return failure(LOC, QStringLiteral("Uninstall failed"));
    return success();
}

bool DesktopIntegrationManager::cleanAll(QSet<QString> keep, ProgressCallback)
{
    const auto gone = [&keep](const QString &id) { return !keep.contains(id); };
    const bool applications = uninstallAppBundle(DesktopIntegrationManagerPrivate::applicationsDir(), gone);
    const bool desktop = uninstallAppBundle(DesktopIntegrationManagerPrivate::desktopDir(), gone);
    return applications && desktop;
}

QString DesktopIntegrationManager::createProgId(QString id)
{
    // Example: the id "abc" gives LauncherId + "_abc", the same form as the combined marker
    // readMarkers() reads.
    return LauncherId + QLatin1Char('_') + id;
}

void DesktopIntegrationManager::fillEnvironment()
{
    // KAVLO2 is always inserted, so after the first call the environment is never empty and is not
    // rebuilt.
    if (!m_environment.isEmpty())
        return;
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("KAVLO2"), QDir::toNativeSeparators(Locations::fileMainApp()));
}

QString DesktopIntegrationManager::resolveVariables(QString text)
{
    fillEnvironment();
    return PlatformUtils::resolveVariables(text, m_environment);
}

void DesktopIntegrationManager::updateVariables(const QString &productId, const QString &productDir)
{
    fillEnvironment();
    // Each call overwrites the previous product's values in the shared environment.
    m_environment.insert(QStringLiteral("KV2_PRODUCT_ID"), productId);
    m_environment.insert(QStringLiteral("KV2_PRODUCT_DIR"), productDir);
    m_environment.insert(QStringLiteral("KV2_PROGID"), createProgId(productId));
}
