/*
 * Appends timestamped lines to ./log/<dd-MM-yy>_<pid>.log under one process-wide mutex. The file
 * name is worked out for each line, so the log follows the day, and creating or removing ./log
 * turns logging on or off while the process runs. A file that exists is appended to; a new one is
 * written through QSaveFile, so it appears only once its first line is complete. Failures are
 * dropped silently.
 */
#include "extensionlog.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>
#include <unistd.h>

namespace velto2sf {

namespace {

// Lines come from Safari's thread, accept threads and the main queue; one append at a time keeps them whole.
std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

void ExtensionLog::writeLog(const QString &text)
{
    writeLogAt(QDateTime::currentDateTime(), qint64(::getpid()), text);
}

std::optional<QString> ExtensionLog::logFileURL()
{
    return logFileFor(QDate::currentDate(), qint64(::getpid()));
}

std::optional<QString> ExtensionLog::logFileFor(const QDate &day, qint64 pid)
{
    if (!QFileInfo(QStringLiteral("./log/")).isDir())
        return std::nullopt;
    return QStringLiteral("./log/%1_%2.log").arg(day.toString(QStringLiteral("dd-MM-yy"))).arg(pid);
}

void ExtensionLog::writeLogAt(const QDateTime &now, qint64 pid, const QString &text)
{
    std::lock_guard lock(logMutex());
    const std::optional<QString> file = logFileFor(now.date(), pid);
    if (!file)
        return;
    const QByteArray line = (now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") + text + u'\n').toUtf8();
    // QSaveFile replaces its target on commit, so it is used only to create the file; on an
    // existing file it would discard earlier lines.
    if (QFileInfo::exists(*file)) {
        QFile log(*file);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(line);
        return;
    }
    QSaveFile log(*file);
    // Without a complete write, commit is skipped and QSaveFile discards its temporary file.
    if (log.open(QIODevice::WriteOnly) && log.write(line) == line.size())
        log.commit();
}

} // namespace velto2sf
