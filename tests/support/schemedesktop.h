#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavlo::test {

// A desktop of its own for the launcher's URL schemes: a temporary folder that is HOME, TMPDIR (its
// "tmp", 0700), XDG_DATA_HOME and XDG_CONFIG_HOME of the programs started with environment(), which has
// no display either. The real opener (gio) finds the handler that registerHandler() wrote there.
class SchemeDesktop
{
public:
    SchemeDesktop();

    QString root() const { return m_dir.path(); }
    QString tmp() const { return root() + QLatin1String("/tmp"); }
    QString dataHome() const { return root() + QLatin1String("/data"); }
    QString configHome() const { return root() + QLatin1String("/config"); }
    QString mimeAppsFile() const { return configHome() + QLatin1String("/mimeapps.list"); }
    QString desktopEntryFile() const;

    QProcessEnvironment environment() const;

    // Writes the desktop entry and mimeapps.list lines as registration writes them, for `program`.
    bool registerHandler(const QString &program);
    // `gio open url` on this desktop: its exit code, -1 when it did not run.
    int open(const QString &url) const;

    // Copies a program (with its permissions) to `target`, creating the folders.
    static bool copyProgram(const QString &program, const QString &target);
    // The argument lists that helper_argrecorder recorded as `program`: waits up to `timeoutMs` for at
    // least `atLeast` of them.
    static QList<QStringList> recorded(const QString &program, int atLeast = 1, int timeoutMs = 10000);
    // Whether a process runs the executable at `path` (its file, not a copy elsewhere).
    static bool isRunning(const QString &path);
    // Waits up to `timeoutMs` until no process runs it; false when one still does.
    static bool waitUntilGone(const QString &path, int timeoutMs = 10000);

private:
    QTemporaryDir m_dir;
};

} // namespace kavlo::test
