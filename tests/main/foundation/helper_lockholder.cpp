// Takes folder locks and moves folders on request, for tests that need a second process.
//
// Reads one command per line from standard input, fields separated by tabs, and answers each with one line
// on standard output:
//   use <path>             "use ok <id> <key>" or "use error <message>" (the trace, then the user's text)
//   install <path>         "install ok <id> <key>", "install busy" or "install error <message>"
//   move <from> <to>       "move started", then "move true", "move false" or "move error <message>"
//   release                drops every lock held so far, then "released"
//   token                  "token <process token>"
//   disable                stops refreshing install locks, then "disabled"
//   shutdown               shuts the lock manager down (the locks still held stay in the list), "shut down"
// Prints "ready" once it can take commands. Holds its locks until standard input closes, then releases them,
// shuts the lock manager down, prints "bye" and exits.
//
// With the argument "--race-instance" it instead asks for the lock manager from eight threads at once,
// prints "instances <number of distinct managers>" and returns at once, leaving the manager to the
// automatic shutdown.
//
// With "--exit <how> <path>" it takes a use lock on the path, keeps it and ends at once, each way with an
// exit code of its own: "return" returns 3 from main, "exit" calls exit(4) with the application object still
// alive, "shutdown" shuts the manager down itself and returns 5, "no-app" runs without an application object
// and returns 6. An error taking the lock gives 2. "race" races for the manager as "--race-instance" does and
// returns 0 (1 when the threads got different managers).
//
// With "--exit-loop <count> <parallel> <path>" it ends `count` child processes through these ways in turn
// (see exitLoop) and returns 0 when each ended with its own code.

#include "foundation/lockmanager.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <latch>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

// The trace on one line, then what the user would read: " || user: <text> (<advice>)".
QString oneLine(const ResultBase &result)
{
    const UserMessage user = result.findUserMessage();
    return result.trace().replace(QLatin1Char('\n'), QLatin1String(" | ")) + QLatin1String(" || user: ")
            + user.toString() + QLatin1String(" (") + user.advice() + QLatin1Char(')');
}

// The number of distinct managers that eight threads get when they ask at once.
qsizetype raceInstance()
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
    return QSet<LockManager *>(seen.cbegin(), seen.cend()).size();
}

// Takes a use lock that stays held until the process ends.
bool keepUseLock(const char *path)
{
    static QSharedPointer<LockManager::Lock> kept;
    const auto lock = LockManager::instance()->lockUseLock(QString::fromLocal8Bit(path));
    if (lock.isError()) {
        std::cerr << qPrintable(oneLine(lock)) << std::endl;
        return false;
    }
    kept = lock.value;
    return true;
}

// The ways to end of "--exit", each with its exit code; "race" is "--race-instance" without the output.
struct ExitWay
{
    const char *name;
    int code;
};
constexpr ExitWay exitWays[] = { { "race", 0 }, { "return", 3 }, { "exit", 4 }, { "shutdown", 5 }, { "no-app", 6 } };

// Ends one way, as main does: a returned code is passed to exit() by the caller, as returning from main does.
int endOneWay(const std::string &how, const char *path, int argc, char **argv)
{
    if (how == "no-app")
        return keepUseLock(path) ? 6 : 2;
    QCoreApplication app(argc, argv);
    if (how == "race")
        return raceInstance() == 1 ? 0 : 1;
    if (!keepUseLock(path))
        return 2;
    if (how == "exit")
        std::exit(4);
    if (how == "shutdown") {
        LockManager::shutdown();
        return 5;
    }
    return 3;
}

// Runs `count` processes, `parallel` at a time, each ending one of the ways in turn. They are forked before
// this process has started any thread or made any Qt object, so each starts as a fresh program would, without
// loading and initialising everything again. Prints "runs <count> problems <n>" and a line per problem.
int exitLoop(int count, int parallel, const char *path, int argc, char **argv)
{
    std::map<pid_t, int> running;
    int problems = 0;
    int next = 0;
    std::fflush(nullptr);
    while (next < count || !running.empty()) {
        while (next < count && int(running.size()) < parallel) {
            const int run = next++;
            const pid_t pid = fork();
            if (pid == 0)
                std::exit(endOneWay(exitWays[run % std::size(exitWays)].name, path, argc, argv));
            if (pid < 0) {
                std::cout << "run " << run << ": fork failed" << std::endl;
                ++problems;
                continue;
            }
            running[pid] = run;
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0)
            break;
        const auto found = running.find(pid);
        if (found == running.end())
            continue;
        const ExitWay &way = exitWays[found->second % std::size(exitWays)];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != (way.code & 0xff)) {
            ++problems;
            std::cout << "run " << found->second << " (" << way.name << "): "
                      << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "exit code " + std::to_string(WEXITSTATUS(status)))
                      << std::endl;
        }
        running.erase(found);
    }
    std::cout << "runs " << count << " problems " << problems << std::endl;
    return problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--exit" && argc == 4)
        return endOneWay(argv[2], argv[3], argc, argv);
    if (first == "--exit-loop" && argc == 5)
        return exitLoop(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argc, argv);

    QCoreApplication app(argc, argv);
    if (first == "--race-instance") {
        say(QStringLiteral("instances %1").arg(raceInstance()));
        return 0;
    }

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
                say(command + QLatin1String(" ok ") + QString::number(lock.value->id()) + QLatin1Char(' ')
                        + lock.value->key());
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
        } else if (command == QLatin1String("shutdown")) {
            LockManager::shutdown();
            say(QStringLiteral("shut down"));
        } else if (command == QLatin1String("token")) {
            say(QLatin1String("token ") + manager->processToken());
        } else {
            say(QLatin1String("unknown ") + QString::fromStdString(raw));
        }
    }
    held.clear();
    LockManager::shutdown();
    say(QStringLiteral("bye"));
    return 0;
}
