#pragma once

#include <QProcessEnvironment>
#include <QString>

// Names of the running platform, the platform filter of descriptors and ${NAME} expansion.
class PlatformUtils
{
public:
    static const QString WIN;
    static const QString LINUX;
    static const QString MAC;
    static const QString X86;
    static const QString X86_64;

    static QString getOsName();
    static QString getOsArch();

    static QString normalizeOsName(const QString &name);
    static QString normalizeOsArch(const QString &arch);

    // Whether the filter text ("os" or "os-arch" items, comma-separated, "any" as wildcard) admits
    // this platform.
    static bool isValidPlatform(QString platforms);
    // The same against a named platform.
    static bool isValidPlatform(QString platforms, const QString &osName, const QString &osArch);

    // Expands ${NAME} from the environment; ${$} is a literal "$", unknown names expand to nothing.
    static QString resolveVariables(const QString &text, QProcessEnvironment environment);

private:
    PlatformUtils() = delete;
};

// A description of the build and the running system, for the log.
QString getSysInfo();
