#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace velto2sf {

// The extension's diagnostic log: one file per day and process in "./log/", written only while that folder
// exists (the extension never creates it). Logging never fails and never changes what the extension does.
class ExtensionLog
{
public:
    static void writeLog(const QString &text);
    // The log file for now and this process, none when the log folder is missing.
    static std::optional<QString> logFileURL();

    // The same for a given moment and process id.
    static void writeLogAt(const QDateTime &now, qint64 pid, const QString &text);
    static std::optional<QString> logFileFor(const QDate &day, qint64 pid);
};

} // namespace velto2sf
