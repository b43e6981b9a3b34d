#pragma once

#include "foundation/result.h"

#include <QList>
#include <QString>

// Registers the native-messaging host velto2Nm with the browsers: writes the installation record and the
// two manifests in the configuration folder and links the manifests into the browsers' per-user folders.
// It also makes kavlo2Outer the desktop's handler of the launcher's URL schemes.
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

    // The handler of the launcher's URL schemes (platform part): kavlo2Outer of this bundle.
    Result<> regUrlHandler();
    // The same for another handler program.
    Result<> regUrlHandler(const QString &program);
    Result<> unregUrlHandler();
    static QString outerProgram();

    // The desktop entry's file name and folder, the mimeapps.list that names the default handlers, and
    // the entry's text for a handler program.
    static QString desktopEntryName();
    static QString desktopEntryFolder();
    static QString mimeAppsFile();
    static Result<QString> desktopEntry(const QString &program);
    // mimeapps.list text with our entry as the default handler of the three schemes, or without the lines
    // that still name it; every other line stays as it was.
    static QString withSchemeDefaults(const QString &mimeApps);
    static QString withoutSchemeDefaults(const QString &mimeApps);

private:
    const char *const m_nmManifestChrome;
    const char *const m_nmManifestFirefox;
};
