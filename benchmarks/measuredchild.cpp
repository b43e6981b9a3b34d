/*
 * Spawns the program under /usr/bin/time, times it from spawn to reaped exit, and reads the peak
 * that time writes to a per-process file. Each run overwrites and then removes that file, so runs
 * must not overlap.
 */
#include "measuredchild.h"

#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

MeasuredChild MeasuredChild::run(const QStringList &arguments, const QByteArray &output)
{
    // Built once from this process's id; time's "-f %M" writes the peak in KiB into it.
    static const QByteArray peakFile
            = QFile::encodeName(QDir::tempPath()) + "/kavlo-bench-peak-" + QByteArray::number(::getpid());
    std::vector<QByteArray> bytes{ "/usr/bin/time", "-f", "%M", "-o", peakFile };
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = -1;
    // posix_spawn does not search PATH, hence time's full path; standard output goes to `output`,
    // which is created or truncated with mode 0600.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn or wait returns the default result: not ok, zero time, zero peak.
    if (error != 0)
        return {};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    const qint64 nanoseconds = timer.nsecsElapsed();
    const QByteArray peak = kavlo::test::readFile(QFile::decodeName(peakFile)).trimmed();
    QFile::remove(QFile::decodeName(peakFile));
    // Takes the file's last line; an unreadable file parses as 0.
    return { WIFEXITED(status) && WEXITSTATUS(status) == 0, nanoseconds, peak.split('\n').last().toLongLong() };
}
