#pragma once

#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

// Every process of a test's chain, found by a mark in its environment: the browser passes its
// environment to native hosts, and they to what they start, detached or not. A timer records each
// marked process (pid and start time, so a reused pid is never taken for it) while the test runs;
// endAll() ends them by their recorded pids. A process caught between fork and exec still shows its
// parent's name: the name and command line are read again while it runs.
class ProcessChain : public QObject
{
    Q_OBJECT

public:
    explicit ProcessChain(QObject *parent = nullptr);

    // Adds the mark to an environment for the chain's first process.
    void mark(QProcessEnvironment &environment) const;
    // Looks for marked processes now (the timer does so every 25 ms).
    void scan();

    // Recorded programs by name ("velto2Nm", ...), each with how many processes of that name were seen.
    QHash<QString, int> seenPrograms() const;
    // The command lines (program path first) of the recorded processes of that name, in no fixed order.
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

    QByteArray m_mark;
    QHash<qint64, Entry> m_recorded;
    QTimer m_timer;
};
