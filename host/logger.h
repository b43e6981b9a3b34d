#pragma once

#include <QString>
#include <QtGlobal>

class QFile;

namespace nm {

// The host's log: Qt's message handler for every message of the program and its libraries. Each message
// becomes one line on standard error, in host mode also a {"op": "log"} message to the page, and, when
// the log folder existed at start, a line of the run's "-nm.txt" file. A critical or fatal message ends
// the host with -1 once the line is out.
class Logger
{
public:
    Logger() = delete;

    // The run's log file, or null without a log folder. Its name plus ".err.txt" and ".out.txt" names
    // the files of kavlo2's output. Set once at start, never freed.
    static QFile *logFile;

    // Called first thing in main.
    static void installMessageHandler();
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // "%1 [%2] %3 (%4:%5, %6)\n": time of day with milliseconds, level letter, text, file, line, function.
    static QString formatMessage(const QString &letter, const QMessageLogContext &context, const QString &message);
    // A line as it is sent to the page: browsers refuse host frames over 1 MiB, so a longer line is cut
    // at a character boundary to at most this many bytes of UTF-8. Standard error and the file keep it whole.
    static constexpr qsizetype maxForwardedBytes = 64 * 1024;
    static QString forwardedLine(const QString &line);
};

} // namespace nm
