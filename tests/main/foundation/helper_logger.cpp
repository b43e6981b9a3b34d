// Child process for the log tests; the first argument picks what it does under the log's handler.
//   files         logs three lines and prints the paths of the run's log and error files
//   static-destruction  logs from a static destructor after main has returned
//   threads       8 threads log 400 lines each at once, then the list is printed
//   fatal-main    critical message on the application's thread
//   fatal-worker  critical message on a worker thread while the application's thread runs its loop
//   fatal-noapp   critical message before the application object exists
//   fatal-stuck   critical message on a worker while the application's thread waits for that worker
//   fatal-second  while the box is up, more critical messages from a worker and from the application's thread
//   fatal-second-from-worker  the same with the first message from a worker
//   fatal-qfatal-from-worker  qFatal on the application's thread while the box of a worker's message is up
//   fatal-noapp-worker  critical message on a worker before any application object exists, main waiting
#include "fatalboxcloser.h"
#include "foundation/logger.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QThread *startThread(std::function<void()> function)
{
    QThread *thread = QThread::create(std::move(function));
    thread->start();
    return thread;
}
} // namespace

// Logs after main has returned, once statics made later (the log's own included) would be gone.
struct LogsAtExit
{
    ~LogsAtExit()
    {
        qDebug("logged during static destruction");
        if (Logger::getMessages().contains(QLatin1String("] logged during static destruction (")))
            print(QStringLiteral("kept in the list"));
    }
};

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "static-destruction") {
        static LogsAtExit logsAtExit;
    }
    Logger::installMessageHandler();

    if (mode == "files") {
        qDebug("first line");
        qWarning("second line with %%1 and url%%2Fpath");
        qInfo("third line");
        print(QStringLiteral("log=") + (Logger::logFile ? Logger::logFile->fileName() : QStringLiteral("null")));
        print(QStringLiteral("err=") + (Logger::errFile ? Logger::errFile->fileName() : QStringLiteral("null")));
        return 0;
    }
    if (mode == "static-destruction") {
        qInfo("before exit");
        return 0;
    }
    if (mode == "threads") {
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back(startThread([t] {
                for (int n = 0; n < 400; ++n)
                    qDebug("thread-line t%d n%d %%1 padding-padding-padding-padding-padding", t, n);
            }));
        }
        for (auto &thread : threads)
            thread->wait();
        std::fputs(Logger::getMessages().toUtf8().constData(), stdout);
        return 0;
    }
    if (mode == "fatal-noapp-worker") {
        QThread *worker = startThread([] {
            qCritical("boom on worker before app");
            print(QStringLiteral("worker continued"));
        });
        worker->wait();
        print(QStringLiteral("main continued"));
        print(QCoreApplication::instance() ? QStringLiteral("app made") : QStringLiteral("no app"));
        return 0;
    }
    if (mode == "fatal-noapp") {
        kavlo::test::closeFatalBoxWhenShown(
                [] { print(QStringLiteral("app=") + QCoreApplication::applicationName()); });
        qCritical("boom before app");
        print(QStringLiteral("returned"));
        return 0;
    }

    QApplication app(argc, argv);
    if (mode == "fatal-main") {
        kavlo::test::closeFatalBoxWhenShown();
        qCritical("%s", "boom on main %1");
        print(QStringLiteral("returned"));
        return 0;
    }
    if (mode == "fatal-worker") {
        kavlo::test::closeFatalBoxWhenShown();
        startThread([] {
            qCritical("boom on worker");
            print(QStringLiteral("worker continued"));
        });
        return app.exec();
    }
    if (mode == "fatal-stuck") {
        QThread *worker = startThread([] {
            qCritical("boom while main waits");
            print(QStringLiteral("worker continued"));
        });
        worker->wait();
        print(QStringLiteral("main continued"));
        return 0;
    }
    if (mode == "fatal-second" || mode == "fatal-second-from-worker") {
        kavlo::test::closeFatalBoxWhenShown(
                [] {
                    startThread([] {
                        qCritical("second from worker");
                        print(QStringLiteral("worker continued"));
                    });
                    // Posted: the box closer's own timer must keep running while this message waits.
                    QTimer::singleShot(0, [] {
                        qCritical("second on main");
                        print(QStringLiteral("main continued"));
                    });
                },
                [mode] {
                    // Under the box of its own message, the main thread's second one bypasses the handler.
                    const QString messages = Logger::getMessages();
                    return messages.contains(QLatin1String("second from worker"))
                            && (mode == "fatal-second" || messages.contains(QLatin1String("second on main")));
                });
        if (mode == "fatal-second") {
            qCritical("first boom");
            print(QStringLiteral("returned"));
            return 0;
        }
        startThread([] {
            qCritical("first boom");
            print(QStringLiteral("worker continued"));
        });
        return app.exec();
    }
    if (mode == "fatal-qfatal-from-worker") {
        kavlo::test::closeFatalBoxWhenShown([] { QTimer::singleShot(0, [] { qFatal("fatal on main"); }); },
                [] { return Logger::getMessages().contains(QLatin1String("fatal on main")); });
        startThread([] {
            qCritical("first boom");
            print(QStringLiteral("worker continued"));
        });
        return app.exec();
    }
    return 2;
}
