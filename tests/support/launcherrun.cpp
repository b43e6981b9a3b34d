/*
 * Derives the program path from the build's bundle macro, and the configuration folder, logs and
 * environment of a launcher run from the given home folder.
 */
#include "launcherrun.h"

#include "testsupport.h"

#include <QDirIterator>

namespace kavlo::test {

QString kavlo2Program()
{
    return QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
}

QString kavlo2ConfigDir(const QString &home)
{
    return home + QStringLiteral("/.orvena/kavlo2");
}

QString kavlo2Logs(const QString &home)
{
    QString all;
    QDirIterator files(kavlo2ConfigDir(home) + QStringLiteral("/log"), QDir::Files);
    while (files.hasNext())
        all += QString::fromUtf8(readFile(files.next()));
    return all;
}

QProcessEnvironment kavlo2Environment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL would override LANG, so it is removed for the Slovak locale to take effect.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "LC_ALL" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LANG"), QStringLiteral("sk_SK.UTF-8"));
    return env;
}

} // namespace kavlo::test
