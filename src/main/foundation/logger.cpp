#include "foundation/logger.h"

#include "foundation/locations.h"
#include "ui/dialogs/errordialog.h"
#include "ui/widgets/applicationlook.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

QFile *Logger::logFile = nullptr;
QFile *Logger::errFile = nullptr;

namespace {
// Trivially destructible, so it still works during static destruction. A message that the handler itself
// causes on its own thread never re-enters it: Qt prints such a message bare instead.
QBasicMutex g_logMutex;

std::atomic<bool> g_fatalStarted{ false };
std::atomic<bool> g_boxShown{ false };
std::atomic<bool> g_boxEnabled{ true };
// Set when the fatal box has been closed; the exit follows at once.
std::atomic<bool> g_boxClosed{ false };
// The thread that installed the handler, which is main's: only there may the application object be made.
std::atomic<QThread *> g_mainThread{ nullptr };

constexpr auto fatalBoxWait = std::chrono::seconds(10);

QString levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("D");
    case QtWarningMsg: return QStringLiteral("W");
    case QtCriticalMsg: return QStringLiteral("C");
    case QtFatalMsg: return QStringLiteral("F");
    case QtInfoMsg: return QStringLiteral("I");
    }
    return QStringLiteral("U");
}

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

[[noreturn]] void blockForever()
{
    for (;;)
        QThread::sleep(99999);
}

// Shows the fatal box once and ends the process; returns only when a box is up already.
void showFatalBox(const QString &msg)
{
    if (g_boxShown.exchange(true))
        return;
    // A platform that failed to start leaves no screen to show a box on.
    if (g_boxEnabled.load() && qobject_cast<QApplication *>(QCoreApplication::instance())
            && QGuiApplication::primaryScreen()) {
        ApplicationLook::applyDeferred();
        ErrorDialog box(QCoreApplication::translate("Logger", "Chyba"),
                QCoreApplication::translate("Logger", "Nastala závažná chyba, aplikácia bude ukončená."), nullptr);
        box.setInfo(msg);
        QObject::connect(&box, &QDialog::finished, [] { g_boxClosed = true; });
        box.exec();
    }
    std::exit(-1);
}

// On the application's thread: shows the box, or, when it is up already (further down this thread's stack),
// keeps serving it until it is closed, then ends the process. Never returns.
[[noreturn]] void endOnApplicationThread(const QString &msg)
{
    showFatalBox(msg);
    while (!g_boxClosed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::exit(-1);
}
} // namespace

void Logger::installMessageHandler()
{
    const QDir logDir(Locations::dirLog());
    if (logDir.exists()) {
        const QString base = logDir.absoluteFilePath(QDateTime::currentDateTime().toString(u"yyyyMMdd_hhmmss")
                + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid()));
        logFile = new QFile(base + QLatin1String(".txt"));
        errFile = new QFile(base + QLatin1String(".err.txt"));
    }
    g_mainThread = QThread::currentThread();
    qInstallMessageHandler(messageHandler);
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const QString line = formatMessage(levelLetter(type), context, msg);
    {
        const QMutexLocker locker(&g_logMutex);
        messages().append(line);
        const QByteArray local = line.toLocal8Bit();
        std::cerr.write(local.constData(), local.size());
        std::cerr.flush();
        if (logFile && logFile->open(QIODevice::Append)) {
            logFile->write(line.toUtf8());
            logFile->close();
        }
    }
    // The lock is free again: the box, Qt's warnings and the exit hook all log.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        endOnFatal(msg);
}

void Logger::endOnFatal(const QString &msg)
{
    if (g_fatalStarted.exchange(true)) {
        // Another message is ending the process already. The application's thread keeps serving the box (or
        // shows it itself if the posted one has not come yet); any other thread waits for the end.
        if (onApplicationThread())
            endOnApplicationThread(msg);
        blockForever();
    }

    if (!QCoreApplication::instance()) {
        const QThread *mainThread = g_mainThread.load();
        if (mainThread && mainThread != QThread::currentThread()) {
            // An application object made here would belong to this worker, and no thread would serve a box.
            // The line is on standard error already.
            std::fflush(nullptr);
            // Not exit(): the main thread runs on, and statics torn down under it could crash the process.
            std::_Exit(-1);
        }
        if (!g_boxEnabled.load())
            std::exit(-1);
        static int argc = 1;
        static char name[] = "kavlo2";
        static char *argv[] = { name, nullptr };
        new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Kavlo 2"));
    }

    if (onApplicationThread())
        endOnApplicationThread(msg);

    invokeLater([msg] { showFatalBox(msg); });
    // The application's thread may itself be waiting for this one and never show the box.
    const auto deadline = std::chrono::steady_clock::now() + fatalBoxWait;
    while (!g_boxShown.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            qWarning() << "Fatal error box not shown within" << fatalBoxWait.count() << "s, ending the process";
            std::fflush(nullptr);
            // The application's thread is stuck somewhere unknown: exit handlers might wait for it too.
            std::_Exit(-1);
        }
        QThread::msleep(50);
    }
    blockForever();
}

QString Logger::formatMessage(const QString &level, const QMessageLogContext &context, const QString &msg)
{
    // One pass over the pattern: placeholders inside the message text stay as they are.
    return QStringLiteral("%1 [%2%3] %4 (%5:%6, %7)\n")
            .arg(QTime::currentTime().toString(Qt::ISODateWithMs), level,
                    QString::number(QCoreApplication::applicationPid()), msg, QString::fromUtf8(context.file),
                    QString::number(context.line), QString::fromUtf8(context.function));
}

void Logger::setFatalBoxEnabled(bool enabled)
{
    g_boxEnabled.store(enabled);
}

QString Logger::getMessages()
{
    const QMutexLocker locker(&g_logMutex);
    const QStringList &lines = messages();
    QString text;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        text += *it;
    return text;
}

QStringList &Logger::messages()
{
    static QStringList *lines = new QStringList;
    return *lines;
}

bool isSafe(QObject *object)
{
    QThread *thread = object ? object->thread() : nullptr;
    if (!thread && QCoreApplication::instance())
        thread = QCoreApplication::instance()->thread();
    return thread == QThread::currentThread();
}
