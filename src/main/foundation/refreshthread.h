#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QThread>
#include <QWaitCondition>

class LockManager;

// Extends the validity of this process's lock rows every 5 s, on a connection of its own. Stopped by the
// manager's shutdown: it then deletes the rows of the locks still held and closes its connection.
class RefreshThread : public QThread
{
public:
    explicit RefreshThread(LockManager *manager);
    ~RefreshThread() override;

    // One pass; returns whether install locks are disabled (the next pass then waits 30 s).
    bool iteration();
    // Wakes the thread from its pause, lets it release what is still held and waits for its end.
    void stop();

protected:
    void run() override;

private:
    bool stopRequested();
    bool openConnection();
    // Deletes the rows of the locks still in the manager's lists; one attempt, the rest expire by themselves.
    void releaseHeld();

    LockManager *m_manager;
    QSqlDatabase m_database;
    QMutex m_stopMutex;
    QWaitCondition m_wake;
    bool m_stop = false;
};
