/*
 * Tracks every process carrying a per-instance mark in its environment by polling /proc from a
 * background thread every 10 ms. scan() first refreshes the name and command line of recorded
 * processes that still run, then records each new pid whose environ holds the exact mark, together
 * with its start time from stat. All access to the table goes through m_mutex until endAll() stops
 * the thread. Queries compare the current start time with the recorded one, so a reused pid counts
 * as ended.
 */
#include "processchain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>
#include <chrono>
#include <csignal>

namespace {

const char markName[] = "KAVLO_TEST_CHAIN";

QByteArray readProc(qint64 pid, const char *file)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    // A process that is gone or a file that cannot be read gives an empty array, which the callers
    // treat as no match.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The state letter and start time of /proc/<pid>/stat (fields 3 and 22); the name may hold spaces.
bool statOf(qint64 pid, char *state, QByteArray *startTime)
{
    const QByteArray stat = readProc(pid, "stat");
    // The last ')' is used because the name may hold one; for "42 (a b) S 1 ...", fields[0] is "S"
    // and fields[19] is field 22, the start time.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return false;
    *state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    *startTime = fields.at(19);
    return true;
}

QStringList commandLineOf(qint64 pid)
{
    QByteArray raw = readProc(pid, "cmdline");
    // Without the chop the trailing null would split off an empty last argument; an empty file
    // gives a list with one empty string, which scan() rejects.
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList arguments;
    for (const QByteArray &argument : raw.split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    return arguments;
}

} // namespace

ProcessChain::ProcessChain(QObject *parent)
    : QObject(parent), m_mark(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    // The thread captures this, so it must be joined before the members are destroyed, which the
    // destructor does through stopScanning().
    m_scanner = std::thread([this] {
        while (!m_stop) {
            scan();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

ProcessChain::~ProcessChain()
{
    stopScanning();
}

void ProcessChain::stopScanning()
{
    m_stop = true;
    // The flag is checked only between passes, so the join waits for at most one scan and one 10
    // ms sleep.
    if (m_scanner.joinable())
        m_scanner.join();
}

void ProcessChain::mark(QProcessEnvironment &environment) const
{
    environment.insert(QLatin1String(markName), QString::fromLatin1(m_mark));
}

void ProcessChain::scan()
{
    // The whole NAME=value entry is compared, so a variable that merely contains the mark is not
    // taken.
    const QByteArray needle = QByteArray(markName) + '=' + m_mark;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_recorded.begin(); it != m_recorded.end(); ++it) {
        if (!isRunning(it.key(), it.value()))
            continue;
        const QString name = QString::fromLocal8Bit(readProc(it.key(), "comm").trimmed());
        const QStringList commandLine = commandLineOf(it.key());
        // Read while it runs: a process that is ending leaves empty files.
        if (!name.isEmpty() && !commandLine.value(0).isEmpty() && isRunning(it.key(), it.value())) {
            it->name = name;
            it->commandLine = commandLine;
        }
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || m_recorded.contains(pid))
            continue;
        const QList<QByteArray> variables = readProc(pid, "environ").split('\0');
        // Only the exact entry counts; a process without the mark is skipped and examined again on
        // the next pass.
        if (!variables.contains(needle))
            continue;
        char state = 0;
        QByteArray startTime;
        // A process that ended between reading environ and stat is dropped here.
        if (!statOf(pid, &state, &startTime))
            continue;
        m_recorded.insert(
                pid, { QString::fromLocal8Bit(readProc(pid, "comm").trimmed()), commandLineOf(pid), startTime });
    }
}

QHash<QString, int> ProcessChain::seenPrograms() const
{
    QHash<QString, int> programs;
    QMutexLocker locker(&m_mutex);
    for (const Entry &entry : m_recorded)
        ++programs[entry.name];
    return programs;
}

QList<QStringList> ProcessChain::commandLines(const QString &name) const
{
    QList<QStringList> lines;
    QMutexLocker locker(&m_mutex);
    for (const Entry &entry : m_recorded) {
        // A process read while it was being replaced by exec may hold its old name with its new command line.
        const bool named = entry.name == name || QFileInfo(entry.commandLine.value(0)).fileName() == name;
        if (named && !lines.contains(entry.commandLine))
            lines.append(entry.commandLine);
    }
    return lines;
}

bool ProcessChain::isRunning(qint64 pid, const Entry &entry) const
{
    char state = 0;
    QByteArray startTime;
    // A different start time means the pid now belongs to another process; a zombie ('Z') or dead
    // ('X') process counts as ended.
    return statOf(pid, &state, &startTime) && startTime == entry.startTime && state != 'Z' && state != 'X';
}

QStringList ProcessChain::alive() const
{
    QStringList running;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_recorded.cbegin(); it != m_recorded.cend(); ++it) {
        if (isRunning(it.key(), it.value()))
            running.append(QStringLiteral("%1 (%2)").arg(it.value().name).arg(it.key()));
    }
    // Sorted so that the result does not depend on the hash order.
    running.sort();
    return running;
}

QStringList ProcessChain::endAll(int graceMs)
{
    // This last pass catches processes started since the thread's most recent one, before the
    // thread is stopped.
    scan();
    stopScanning();
    // Nothing records any more: the table is read without the lock from here on.
    for (auto it = m_recorded.cbegin(); it != m_recorded.cend(); ++it) {
        if (isRunning(it.key(), it.value()))
            ::kill(pid_t(it.key()), SIGTERM);
    }
    QDeadlineTimer deadline(graceMs);
    // QTest::qWait keeps processing events while waiting.
    while (!alive().isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    for (auto it = m_recorded.cbegin(); it != m_recorded.cend(); ++it) {
        if (isRunning(it.key(), it.value()))
            ::kill(pid_t(it.key()), SIGKILL);
    }
    // After SIGKILL a fixed 2 s is allowed for the processes to go, whatever graceMs was.
    deadline.setRemainingTime(2000);
    while (!alive().isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    return alive();
}
