/*
 * Reports the running platform as one of the fixed short names below, maps free-form OS and
 * architecture names onto those same names, and checks a comma-separated platform filter against a
 * platform. The one-argument isValidPlatform feeds getOsName and getOsArch into the three-argument
 * form, which compares normalized filter items with them, so these constants are the shared
 * vocabulary of every comparison. It also expands ${NAME} references from a process environment
 * and formats QSysInfo values for the log.
 */
#include "foundation/platformutils.h"

#include <QRegularExpression>
#include <QSysInfo>

const QString PlatformUtils::WIN = QStringLiteral("win");
const QString PlatformUtils::LINUX = QStringLiteral("linux");
const QString PlatformUtils::MAC = QStringLiteral("mac");
const QString PlatformUtils::X86 = QStringLiteral("x86");
const QString PlatformUtils::X86_64 = QStringLiteral("x86_64");

QString PlatformUtils::getOsName()
{
#if defined(Q_OS_MACOS)
    return MAC;
#elif defined(Q_OS_WIN)
    return WIN;
#else
    return LINUX;
#endif
}

QString PlatformUtils::getOsArch()
{
#if defined(Q_PROCESSOR_X86_64)
    return X86_64;
#elif defined(Q_PROCESSOR_X86_32)
    return X86;
#else
    // Architectures other than x86 go through the same mapping as filter items: "amd64" becomes
    // "x86_64", while a name such as "arm64" is returned as passed in.
    return normalizeOsArch(QSysInfo::buildCpuArchitecture());
#endif
}

QString PlatformUtils::normalizeOsName(const QString &name)
{
    // The lowercased copy is used only for the tests, in this order: "Windows 10" gives "win" and
    // "MacOS" gives "mac", while an unmatched name such as " Darwin " comes back trimmed with its
    // own casing.
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("windows")))
        return WIN;
    if (lower.contains(QLatin1String("linux")))
        return LINUX;
    if (lower.contains(QLatin1String("mac")))
        return MAC;
    return name.trimmed();
}

QString PlatformUtils::normalizeOsArch(const QString &arch)
{
    // Only exact spellings match, after trimming; any other name is returned as passed in.
    const QString trimmed = arch.trimmed();
    if (trimmed == QLatin1String("x86") || trimmed == QLatin1String("i386"))
        return X86;
    if (trimmed == QLatin1String("x86_64") || trimmed == QLatin1String("amd64"))
        return X86_64;
    return arch;
}

bool PlatformUtils::isValidPlatform(QString platforms)
{
    return isValidPlatform(std::move(platforms), getOsName(), getOsArch());
}

bool PlatformUtils::isValidPlatform(QString platforms, const QString &osName, const QString &osArch)
{
    // Text that is empty or holds only commas yields no items and admits every platform.
    const QStringList items = platforms.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return true;
    const QLatin1String any("any");
    for (const QString &item : items) {
        const QStringList parts = item.split(QLatin1Char('-'));
        const QString os = parts.at(0).trimmed();
        // An item without a '-' means any architecture: "linux" admits linux on every
        // architecture, "win-x86_64" only that pair, and "any-x86" every OS on x86. Parts after
        // the second are not looked at.
        const QString arch = parts.size() > 1 ? parts.at(1).trimmed() : QString(any);
        // The wildcard is compared before normalization and case-sensitively, so "ANY" is
        // normalized as an OS name and admits nothing.
        const bool osMatches = os == any || normalizeOsName(os) == osName;
        const bool archMatches = arch == any || normalizeOsArch(arch) == osArch;
        if (osMatches && archMatches)
            return true;
    }
    return false;
}

QString PlatformUtils::resolveVariables(const QString &text, QProcessEnvironment environment)
{
    // The lazy capture ends each reference at its first '}', so "${A}${B}" gives two matches. The
    // static expression is built once and reused by every call.
    static const QRegularExpression reference(QStringLiteral("\\$\\{(.*?)\\}"));
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the end of the previous reference and the start of this
        // one.
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        const QString name = match.captured(1);
        // "${$}" yields a literal '$'. A name missing from the environment adds nothing, so the
        // reference simply disappears from the output.
        if (name == QLatin1String("$"))
            out += QLatin1Char('$');
        else if (environment.contains(name))
            out += environment.value(name);
        copied = match.capturedEnd();
    }
    // Appends the text after the last reference; with no references this is the whole input.
    out += QStringView(text).mid(copied);
    return out;
}

QString getSysInfo()
{
    QString out = QStringLiteral("Systémové infromácie\n-----------------------\n");
    // Each call appends the label, the value and a newline.
    const auto line = [&out](const char *label, const QString &value) {
        out += QLatin1String(label) + value + QLatin1Char('\n');
    };
    line("buildAbi: ", QSysInfo::buildAbi());
    line("buildCpuArchitecture: ", QSysInfo::buildCpuArchitecture());
    line("currentCpuArchitecture: ", QSysInfo::currentCpuArchitecture());
    line("kernelType: ", QSysInfo::kernelType());
    line("kernelVersion: ", QSysInfo::kernelVersion());
    line("prettyProductName: ", QSysInfo::prettyProductName());
    line("productType: ", QSysInfo::productType());
    line("productVersion: ", QSysInfo::productVersion());
    return out;
}
