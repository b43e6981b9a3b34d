#include "foundation/fileerror.h"
#include "foundation/locations.h"
#include "foundation/runprogram.h"
#include "install/registrationmanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

// Linux has no bundle URL handlers: a desktop entry for kavlo2Outer names the launcher's schemes, and
// mimeapps.list makes it their default handler. The desktop hands the URL over as "--open-url <url>".
namespace {

const QStringList schemeTypes{ QStringLiteral("x-scheme-handler/orvena-kavlo2"),
    QStringLiteral("x-scheme-handler/orvena-kavlo2s"), QStringLiteral("x-scheme-handler/orvena-kavlo2f") };
const QLatin1String defaultsHeader("[Default Applications]");

// An XDG base folder: the variable when it holds an absolute path, else the fallback below HOME.
QString xdgFolder(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty() || QDir::isRelativePath(value))
        return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallback);
    return QDir::cleanPath(value);
}

bool isSectionHeader(const QString &line)
{
    return line.trimmed().startsWith(QLatin1Char('['));
}

// The scheme type a line of the defaults section sets, or empty.
QString schemeKey(const QString &line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QString();
    const QString key = line.left(equals).trimmed();
    return schemeTypes.contains(key) ? key : QString();
}

Result<> writeText(const QString &path, const QString &text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failure(LOC, QStringLiteral("Could not create the folder of %1").arg(path));
    // Written aside and renamed over the old file, so the desktop never reads half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(LOC, FileError::fromQtNow(file, QString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failure(LOC, FileError::fromQtNow(file, QString()));
    return success();
}

// Applies `edit` to the lines of mimeapps.list; a file left unchanged is not written (nor made).
Result<> editMimeApps(QString (*edit)(const QString &))
{
    const QString path = RegistrationManager::mimeAppsFile();
    QString text;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return failure(LOC, FileError::fromQtNow(file, QString()));
        text = QString::fromUtf8(file.readAll());
        file.close();
    }
    const QString edited = edit(text);
    if (edited == text)
        return success();
    return writeText(path, edited);
}

// The desktop's cache of which entry handles which type, so that the entry is a registered handler and not
// only a default; where the tool is missing, the desktop reads the entries themselves.
void updateDesktopDatabase(const QString &folder)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const Result<> r = runProgramCaptured(tool, { folder });
    if (r.isError())
        qWarning().noquote() << "Desktop database:" << r.trace();
}

} // namespace

QString RegistrationManager::outerProgram()
{
    // kavlo2 lives in Contents/Applications/kavlo2.app/Contents/MacOS, kavlo2Outer in Contents/MacOS.
    return QDir::cleanPath(
            QFileInfo(Locations::fileMainApp()).absolutePath() + QLatin1String("/../../../../MacOS/kavlo2Outer"));
}

QString RegistrationManager::desktopEntryName()
{
    return QStringLiteral("sk.orvena.kavlo2.desktop");
}

QString RegistrationManager::desktopEntryFolder()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1String("/applications");
}

QString RegistrationManager::mimeAppsFile()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1String("/mimeapps.list");
}

Result<QString> RegistrationManager::desktopEntry(const QString &program)
{
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return failure<QString>(
                    LOC, QStringLiteral("No desktop entry for a path with a control character: %1").arg(program));
    }
    // Quoted for the Exec rules (the bundle's name has a blank), then escaped as a string value: backslashes
    // doubled, and "%" doubled so that no part of the path reads as a field code. GLib looks for the program
    // before it expands "%%": a path with "%" is handed to env as an argument instead.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (program.contains(QLatin1Char('%')))
        quoted.prepend(QLatin1String("env "));
    return success(QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Kavlo 2\n"
                                  "Exec=%1 --open-url %u\n"
                                  "Terminal=false\n"
                                  "NoDisplay=true\n"
                                  "MimeType=%2;\n")
                           .arg(quoted, schemeTypes.join(QLatin1Char(';'))));
}

QString RegistrationManager::withSchemeDefaults(const QString &mimeApps)
{
    QStringList lines = mimeApps.split(QLatin1Char('\n'));
    // Our old lines and other handlers of our schemes go: we become the default.
    bool inDefaults = false;
    for (qsizetype i = 0; i < lines.size();) {
        if (isSectionHeader(lines.at(i)))
            inDefaults = lines.at(i).trimmed() == defaultsHeader;
        if (inDefaults && !schemeKey(lines.at(i)).isEmpty())
            lines.removeAt(i);
        else
            ++i;
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    QStringList ours;
    for (const QString &type : schemeTypes)
        ours << type + QLatin1Char('=') + desktopEntryName();
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        if (lines.at(i).trimmed() == defaultsHeader)
            header = i;
    }
    if (header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << defaultsHeader << ours;
    } else {
        // At the end of the section, before the blank lines that part it from the next one.
        qsizetype end = header + 1;
        while (end < lines.size() && !isSectionHeader(lines.at(end)))
            ++end;
        while (end > header + 1 && lines.at(end - 1).trimmed().isEmpty())
            --end;
        for (qsizetype i = 0; i < ours.size(); ++i)
            lines.insert(end + i, ours.at(i));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString RegistrationManager::withoutSchemeDefaults(const QString &mimeApps)
{
    QStringList lines = mimeApps.split(QLatin1Char('\n'));
    bool inDefaults = false;
    for (qsizetype i = 0; i < lines.size();) {
        const QString line = lines.at(i);
        if (isSectionHeader(line))
            inDefaults = line.trimmed() == defaultsHeader;
        const QString key = inDefaults ? schemeKey(line) : QString();
        if (key.isEmpty()) {
            ++i;
            continue;
        }
        // A line that names other handlers besides ours keeps them.
        QStringList handlers = line.mid(line.indexOf(QLatin1Char('=')) + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &handler : handlers)
            handler = handler.trimmed();
        if (!handlers.contains(desktopEntryName())) {
            ++i;
            continue;
        }
        handlers.removeAll(desktopEntryName());
        if (handlers.isEmpty()) {
            lines.removeAt(i);
        } else {
            lines[i] = key + QLatin1Char('=') + handlers.join(QLatin1Char(';')) + QLatin1Char(';');
            ++i;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

Result<> RegistrationManager::regUrlHandler()
{
    return regUrlHandler(outerProgram());
}

Result<> RegistrationManager::regUrlHandler(const QString &program)
{
    const Result<QString> entry = desktopEntry(program);
    if (entry.isError())
        return failure(LOC, entry);
    const Result<> written = writeText(QDir(desktopEntryFolder()).absoluteFilePath(desktopEntryName()), entry.value);
    if (written.isError())
        return written;
    updateDesktopDatabase(desktopEntryFolder());
    return editMimeApps(&RegistrationManager::withSchemeDefaults);
}

Result<> RegistrationManager::unregUrlHandler()
{
    const Result<> edited = editMimeApps(&RegistrationManager::withoutSchemeDefaults);
    const QString entry = QDir(desktopEntryFolder()).absoluteFilePath(desktopEntryName());
    if (QFileInfo::exists(entry)) {
        if (!QFile::remove(entry))
            return failure(LOC, QStringLiteral("Could not remove %1").arg(entry));
        updateDesktopDatabase(desktopEntryFolder());
    }
    return edited;
}
