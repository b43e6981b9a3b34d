#pragma once

#include "foundation/result.h"

#include <QObject>
#include <QString>
#include <QTime>

// The schedule of automatic update checks: three settings and a per-user scheduler entry that runs the
// installed launcher with "--check-updates --quiet" at the scheduled times.
class UpdateCheckerManager : public QObject
{
    Q_OBJECT

public:
    enum Frequency { NEVER = 0, DAILY = 1, WEEKLY = 2, MONTHLY = 3, UNSET = 4 };

    static UpdateCheckerManager *instance();

    // Stores the schedule, writes the scheduler entry and, unless this process was itself started by the
    // schedule (KV2_UPDATER is "true"), has the scheduler reload it. Scheduler tool failures are logged only.
    Result<> applyChanges(Frequency frequency, int dayOfWeek, QTime time);
    // Stops the schedule (same guard) and removes its entry; always a success.
    Result<> unregister();

    Frequency getFrequency();
    // 1 Monday to 7 Sunday; anything else stored reads as 1.
    int getDayOfWeek();
    // 00:00 when nothing valid is stored.
    QTime getTime();

    // The scheduler's calendar entry of a schedule in property-list form; empty for no checks. A monthly check
    // is one entry per day 1 to 7, each restricted to the weekday.
    static QString calendarText(Frequency frequency, int dayOfWeek, QTime time);
    // The per-user agent description that has the scheduler run `program` with "--check-updates --quiet":
    // the agent template with the program (escaped as XML text) and the calendar filled in.
    static Result<QString> agentText(Frequency frequency, int dayOfWeek, QTime time, const QString &program);

private:
    UpdateCheckerManager() = default;

    static bool runByUpdater();

    // The platform part. The scheduler's tool is only called when `tellScheduler` is true.
    Result<> writeAgent(Frequency frequency, int dayOfWeek, QTime time);
    void reloadAgent(Frequency frequency, bool tellScheduler);
    void removeAgent(bool tellScheduler);
};
