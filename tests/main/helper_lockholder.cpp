// Takes folder locks and moves folders on request, for tests that need a second process.
//
// Reads one command per line from standard input, fields separated by tabs, and answers each with one line
// on standard output:
//   use <path>             "use ok <id>" or "use error <message>"
//   install <path>         "install ok <id>", "install busy" or "install error <message>"
//   move <from> <to>       "move started", then "move true", "move false" or "move error <message>"
//   release                drops every lock held so far, then "released"
//   token                  "token <process token>"
//   disable                stops refreshing install locks, then "disabled"
// Prints "ready" once it can take commands. Holds its locks until standard input closes, then releases them,
// prints "bye" and exits.
//
// With the argument "--race-instance" it instead asks for the lock manager from eight threads at once and
// prints "instances <number of distinct managers>".

#include "lockmanager.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QThread>
#include <iostream>
#include <latch>
#include <string>

namespace {

void say(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

QString oneLine(const ResultBase &result)
{
    return result.trace().replace(QLatin1Char('\n'), QLatin1String(" | "));
}

int raceInstance()
{
    constexpr int threadCount = 8;
    std::latch start(threadCount);
    QList<LockManager *> seen(threadCount, nullptr);
    QList<QThread *> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.append(QThread::create([&start, &seen, i] {
            start.arrive_and_wait();
            seen[i] = LockManager::instance();
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    const QSet<LockManager *> distinct(seen.cbegin(), seen.cend());
    say(QStringLiteral("instances %1").arg(distinct.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--race-instance")))
        return raceInstance();

    LockManager *manager = LockManager::instance();
    QList<QSharedPointer<LockManager::Lock>> held;
    say(QStringLiteral("ready"));

    std::string raw;
    while (std::getline(std::cin, raw)) {
        const QStringList fields = QString::fromStdString(raw).split(QLatin1Char('\t'));
        const QString &command = fields.first();
        if ((command == QLatin1String("use") || command == QLatin1String("install")) && fields.size() == 2) {
            const bool install = command == QLatin1String("install");
            const auto lock = install ? manager->lockInstallLock(fields[1]) : manager->lockUseLock(fields[1]);
            if (lock.isError()) {
                say(command + QLatin1String(" error ") + oneLine(lock));
            } else if (!lock.value) {
                say(command + QLatin1String(" busy"));
            } else {
                held.append(lock.value);
                say(command + QLatin1String(" ok ") + QString::number(lock.value->id()));
            }
        } else if (command == QLatin1String("move") && fields.size() == 3) {
            say(QStringLiteral("move started"));
            const Result<bool> moved = manager->moveDir(fields[1], fields[2]);
            if (moved.isError())
                say(QLatin1String("move error ") + oneLine(moved));
            else
                say(moved.value ? QStringLiteral("move true") : QStringLiteral("move false"));
        } else if (command == QLatin1String("release")) {
            held.clear();
            say(QStringLiteral("released"));
        } else if (command == QLatin1String("disable")) {
            manager->disableInstallLocks();
            say(QStringLiteral("disabled"));
        } else if (command == QLatin1String("token")) {
            say(QLatin1String("token ") + manager->processToken());
        } else {
            say(QLatin1String("unknown ") + QString::fromStdString(raw));
        }
    }
    held.clear();
    say(QStringLiteral("bye"));
    return 0;
}
