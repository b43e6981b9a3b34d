#pragma once

#include <QString>

// The path rules shared by kavlo2, velto2Nm and kavlo2Outer. Plain Qt Core only.
class Locations
{
public:
    Locations() = default;

    // Set once at start-up when the launcher runs as its own installer.
    static bool installerMode;

    static QString dirApp();
    // With `create`, made when missing (a failed creation is tried again by the next call); without, the path
    // only.
    static QString dirConfig(bool create = true);
    static QString dirConfigSys();
    static QString fileConfig();
    static QString fileInstallation(bool system = false);
    static QString fileInstallationTmp(bool system = false);
    // The path only: neither the log folder nor the configuration folder is created.
    static QString dirLog();
    static QString dirMacApplications();
    // With `create`, a missing Applications folder is made (with its ".localized" marker); without, the path
    // only.
    static QString dirInstallation(bool create = true);
    static QString fileMainApp();
    static QString fileNmApp();
};
