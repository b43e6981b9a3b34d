#include "foundation/fileoperations.h"
#include "foundation/locations.h"
#include "install/desktopintegrationmanager_p.h"

#include <QDir>
#include <QStandardPaths>

// Bundles are plain folders here and a shortcut is an inert copy of one; the macOS places are kept.
QString DesktopIntegrationManagerPrivate::homeDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

QString DesktopIntegrationManagerPrivate::applicationsTarget()
{
    return Locations::dirMacApplications();
}

QString DesktopIntegrationManagerPrivate::applicationsDir()
{
    return homeDir() + QLatin1String("/Applications");
}

QString DesktopIntegrationManagerPrivate::desktopDir()
{
    return homeDir() + QLatin1String("/Desktop");
}

Result<> DesktopIntegrationManagerPrivate::placeBundle(const QString &source, const QString &target)
{
    return dirCopy(QDir(source), QDir(target));
}
