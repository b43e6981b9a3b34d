/*
 * Builds a private desktop in a temporary folder and runs the system's gio opener against it. The
 * constructor creates the folders, registerHandler() writes the handler's desktop entry and
 * mimeapps.list there, and open() runs gio with environment(), which points HOME and the XDG homes
 * at them. The static helpers observe the result: recorded() polls the file of argument lists a
 * program writes, and isRunning() and waitUntilGone() look for a process by its executable in
 * /proc.
 */
#include "schemedesktop.h"

#include "install/registrationmanager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

namespace kavlo::test {

SchemeDesktop::SchemeDesktop() : m_dir(QDir::tempPath() + QLatin1String("/desktop-XXXXXX"))
{
    QDir().mkpath(tmp());
    // Only the owner may read, write or enter tmp, whatever the umask gave mkpath.
    QFile::setPermissions(tmp(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
}

QString SchemeDesktop::desktopEntryFile() const
{
    return dataHome() + QLatin1String("/applications/") + RegistrationManager::desktopEntryName();
}

QProcessEnvironment SchemeDesktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display variables reach started programs, and the inherited XDG search paths are dropped
    // too.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), root());
    environment.insert(QStringLiteral("TMPDIR"), tmp());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    return environment;
}

bool SchemeDesktop::registerHandler(const QString &program)
{
    const Result<QString> entry = RegistrationManager::desktopEntry(program);
    // The entry text is made before any folder is created, so an error from desktopEntry() leaves
    // the desktop untouched.
    if (entry.isError() || !QDir().mkpath(QFileInfo(desktopEntryFile()).absolutePath()))
        return false;
    QFile file(desktopEntryFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.value.toUtf8()) < 0)
        return false;
    file.close();
    QFile mimeApps(mimeAppsFile());
    // mimeapps.list is overwritten with the scheme defaults built from an empty text, so earlier
    // content is lost.
    return mimeApps.open(QIODevice::WriteOnly)
            && mimeApps.write(RegistrationManager::withSchemeDefaults(QString()).toUtf8()) >= 0;
}

int SchemeDesktop::open(const QString &url) const
{
    QProcess gio;
    gio.setProcessEnvironment(environment());
    gio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gio.start(QStringLiteral("gio"), { QStringLiteral("open"), url });
    // A gio still running after 10 s, or one that crashes, counts as not run.
    if (!gio.waitForFinished(10000) || gio.exitStatus() != QProcess::NormalExit)
        return -1;
    return gio.exitCode();
}

bool SchemeDesktop::copyProgram(const QString &program, const QString &target)
{
    return QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(program, target);
}

QList<QStringList> SchemeDesktop::recorded(const QString &program, int atLeast, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QStringList> lists;
    for (;;) {
        // Each pass rereads the whole file, so lines appended while waiting are seen and none is
        // counted twice.
        lists.clear();
        QFile file(program + QLatin1String(".args"));
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (const QByteArray &line : lines) {
                if (line.isEmpty())
                    continue;
                QStringList arguments;
                // A line that is not a JSON array gives an empty list, which still counts toward
                // atLeast.
                for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
                    arguments << value.toString();
                lists << arguments;
            }
        }
        // At the deadline the lists found so far are returned, however few, so callers check the
        // size.
        if (lists.size() >= atLeast || deadline.hasExpired())
            return lists;
        QThread::msleep(20);
    }
}

bool SchemeDesktop::isRunning(const QString &path)
{
    // Matching compares each /proc entry's exe link with the exact path, so a copy of the program
    // elsewhere does not match.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        // A process that has ended (a zombie) no longer names its executable.
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == path)
            return true;
    }
    return false;
}

bool SchemeDesktop::waitUntilGone(const QString &path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The check comes before the deadline test, so a process already gone gives true even with a
    // zero timeout.
    while (isRunning(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace kavlo::test
