#include "registrationmanager.h"

#include <QDir>

// Chrome and Chromium look in their configuration folders (below XDG_CONFIG_HOME when it is set),
// Firefox in ~/.mozilla.
QList<RegistrationManager::BrowserFolder> RegistrationManager::browserFolders()
{
    const QString home = QDir::homePath();
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG base directories ignore relative values.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = home + QLatin1String("/.config");
    return {
        { QDir::cleanPath(config + QLatin1String("/google-chrome/NativeMessagingHosts")), false },
        { QDir::cleanPath(config + QLatin1String("/chromium/NativeMessagingHosts")), false },
        { QDir::cleanPath(home + QLatin1String("/.mozilla/native-messaging-hosts")), true },
    };
}
