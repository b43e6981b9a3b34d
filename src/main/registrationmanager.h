#pragma once

#include "result.h"

#include <QList>
#include <QString>

// Registers the native-messaging host velto2Nm with the browsers: writes the installation record and the
// two manifests in the configuration folder and links the manifests into the browsers' per-user folders.
class RegistrationManager
{
public:
    RegistrationManager();

    // A browser's per-user folder of native-messaging manifests and which manifest is linked into it.
    struct BrowserFolder
    {
        QString path;
        bool firefox;
    };
    // The browsers' folders on this platform, in the order they are registered.
    static QList<BrowserFolder> browserFolders();
    // Name of the manifest link in every browser folder.
    static QString linkName();

    Result<> reg(bool system);
    Result<> unreg(bool system);
    Result<> regUser();
    Result<> unregUser();
    Result<> regSystem();
    Result<> unregSystem();
    Result<> createNmManifestChrome(QString path);
    Result<> createNmManifestFirefox(QString path);

private:
    const char *const m_nmManifestChrome;
    const char *const m_nmManifestFirefox;
};
