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
    static QString dirConfig();
    static QString dirConfigSys();
    static QString fileConfig();
    static QString fileInstallation(bool system = false);
    static QString fileInstallationTmp(bool system = false);
    static QString dirLog();
    static QString dirMacApplications();
    static QString dirInstallation();
    static QString fileMainApp();
    static QString fileNmApp();
};
