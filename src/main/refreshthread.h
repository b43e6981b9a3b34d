#pragma once

#include <QSqlDatabase>
#include <QThread>

class LockManager;

// Extends the validity of this process's lock rows every 5 s, on a connection of its own.
class RefreshThread : public QThread
{
public:
    explicit RefreshThread(LockManager *manager);
    ~RefreshThread() override;

    // One pass; returns whether install locks are disabled (the next pass then waits 30 s).
    bool iteration();

protected:
    void run() override;

private:
    LockManager *m_manager;
    QSqlDatabase m_database;
};
