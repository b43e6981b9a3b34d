#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <type_traits>
#include <utility>

class QFile;
class QObject;

// The process log: Qt's message handler. Every message becomes one line on standard error, in this
// run's list (shown by the log dialog) and, when the log folder existed at start-up, in the run's log
// file. A critical or fatal message shows the fatal-error box on the application's thread and ends the
// process with -1; it never returns to its caller. (Qt itself prints a message that a thread logs while
// inside the handler, such as one from under the box of that thread's own critical message, bare on
// standard error and returns.)
class Logger
{
public:
    Logger() = default;

    // The run's log file and the file for launched applications' standard error; both null unless the
    // log folder existed when the handler was installed. Never freed.
    static QFile *logFile;
    static QFile *errFile;

    // Called first thing in main, before the application object exists.
    static void installMessageHandler();
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    // "%1 [%2%3] %4 (%5:%6, %7)\n": time, level letter, process id, text, file, line, function.
    static QString formatMessage(const QString &level, const QMessageLogContext &context, const QString &msg);
    // Every line of this run, newest first.
    static QString getMessages();
    // Where no screen can show it (offscreen platform, no display), a critical message ends the process
    // without the box: an invisible modal box would hold the process forever. On by default.
    static void setFatalBoxEnabled(bool enabled);

private:
    // Never freed: threads may still log during static destruction.
    static QStringList &messages();
    // Shows the fatal box on the application's thread and ends the process with -1; never returns. Before
    // any application object exists, a worker thread ends the process at once, without a box.
    [[noreturn]] static void endOnFatal(const QString &msg);
};

namespace kavlo::detail {
// Runs its function when Qt deletes it after delivery, i.e. on the receiver's thread.
template <typename F> class FunctionEvent : public QEvent
{
public:
    explicit FunctionEvent(F &&function) : QEvent(QEvent::None), m_function(std::forward<F>(function)) { }
    ~FunctionEvent() override { m_function(); }

private:
    std::decay_t<F> m_function;
};
} // namespace kavlo::detail

// Runs `function` on the application object's thread, ahead of normal events. The application object
// must exist.
template <typename F> void invokeLater(F &&function)
{
    QCoreApplication::postEvent(QCoreApplication::instance(),
            new kavlo::detail::FunctionEvent<F>(std::forward<F>(function)), Qt::HighEventPriority);
}

// True on the object's thread (the application's thread for an object without one).
bool isSafe(QObject *object);
