/*
 * Builds per-user paths for the configuration folder, the installed bundle and its executables
 * from the home folder and the running executable's folder. installerMode switches the executable
 * paths from beside the running binary to inside the installed bundle. Folders are made only
 * through dirConfig and dirMacApplications, so helpers calling them with defaults, such as
 * fileConfig, create too.
 */
#include "foundation/locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>

bool Locations::installerMode = false;

namespace {
QString home()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}
} // namespace

QString Locations::dirApp()
{
    return QCoreApplication::applicationDirPath();
}

QString Locations::dirConfig(bool create)
{
    // Threads reach this at once; a failed creation is tried again by the next call.
    static std::atomic<bool> created{ false };
    QDir dir(home() + QLatin1String("/.orvena/kavlo2"));
    // Two threads may both call mkpath at first; it also returns true for an existing folder, so
    // either stores true.
    if (create && !created.load())
        created.store(dir.mkpath(QStringLiteral(".")));
    return dir.absolutePath();
}

QString Locations::dirConfigSys()
{
    // No system-wide configuration folder here: a null string.
    return QString();
}

QString Locations::fileConfig()
{
    return dirConfig() + QLatin1String("/config.ini");
}

QString Locations::fileInstallation(bool)
{
    return dirConfig() + QLatin1String("/installation.xml");
}

QString Locations::fileInstallationTmp(bool system)
{
    // Same path as the installation file itself.
    return fileInstallation(system);
}

QString Locations::dirLog()
{
    // Asked by every start, help and version too, which create nothing.
    return dirConfig(false) + QLatin1String("/log");
}

QString Locations::dirMacApplications()
{
    QDir dir(home() + QLatin1String("/Applications"));
    // Only a newly made folder gets the empty .localized marker; a failed open just leaves it out.
    if (!dir.exists()) {
        dir.mkpath(QStringLiteral("."));
        QFile marker(dir.filePath(QStringLiteral(".localized")));
        if (marker.open(QIODevice::WriteOnly)) {
            marker.flush();
            marker.close();
        }
    }
    return dir.absolutePath();
}

QString Locations::dirInstallation(bool create)
{
    const QString applications
            = create ? dirMacApplications() : QDir(home() + QLatin1String("/Applications")).absolutePath();
    return QDir(applications).absoluteFilePath(QStringLiteral("Kavlo 2.app"));
}

QString Locations::fileMainApp()
{
    // dirInstallation() with its default may create the Applications folder.
    if (installerMode)
        return QDir::cleanPath(
                QDir(dirInstallation())
                        .absoluteFilePath(QStringLiteral("Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2")));
    return QDir(dirApp()).absoluteFilePath(QStringLiteral("kavlo2"));
}

QString Locations::fileNmApp()
{
    if (installerMode)
        return QDir::cleanPath(QDir(dirInstallation())
                                       .absoluteFilePath(QStringLiteral(
                                               "Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm")));
    // For an executable in /A/x.app/Contents/MacOS, cleanPath resolves the three ".." to
    // /A/velto2Nm.app/Contents/MacOS/velto2Nm.
    return QDir::cleanPath(
            QDir(dirApp()).absoluteFilePath(QStringLiteral("../../../velto2Nm.app/Contents/MacOS/velto2Nm")));
}
