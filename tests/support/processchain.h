#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <atomic>
#include <thread>

// Every process of a test's chain, found by a mark in its environment: the browser passes its
// environment to native hosts, and they to what they start, detached or not. A thread of its own records
// each marked process (pid and start time, so a reused pid is never taken for it) while the test runs,
// so a short-lived hop is caught even while the test's thread waits in a blocking call; endAll() ends
// them by their recorded pids. A process caught between fork and exec still shows its
// parent's name: the name and command line are read again while it runs.
class ProcessChain : public QObject
{
    Q_OBJECT

public:
    explicit ProcessChain(QObject *parent = nullptr);
    ~ProcessChain() override;

    // Adds the mark to an environment for the chain's first process.
    void mark(QProcessEnvironment &environment) const;
    // Looks for marked processes now (the chain's thread does so every 10 ms).
    void scan();

    // Recorded programs by name ("velto2Nm", ...), each with how many processes of that name were seen.
    QHash<QString, int> seenPrograms() const;
    // The distinct command lines (program path first) of the recorded processes of that name (or program), in no fixed
    // order: the process in between of a detached start is a copy of its parent until it ends, so a program
    // may be recorded more often than it ran, but never with another command line.
    QList<QStringList> commandLines(const QString &name) const;
    // Recorded processes still running (not yet exited or only a zombie), as "name (pid)".
    QStringList alive() const;
    // Asks each recorded process to end, kills what is left after graceMs, and returns what still runs.
    QStringList endAll(int graceMs);

private:
    struct Entry
    {
        QString name;
        QStringList commandLine;
        QByteArray startTime;
    };
    bool isRunning(qint64 pid, const Entry &entry) const;
    void stopScanning();

    QByteArray m_mark;
    mutable QMutex m_mutex;
    QHash<qint64, Entry> m_recorded; // guarded by m_mutex
    std::atomic_bool m_stop = false;
    std::thread m_scanner;
};
