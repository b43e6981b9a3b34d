/*
 * Keeps the update-check schedule. applyChanges stores frequency, weekday and time as text
 * settings in the database, then has the platform code write and reload its scheduler entry. The
 * getters read those settings back, with defaults for missing or malformed values. runByUpdater
 * tells whether this process was started with the updater variable set; in that case the scheduler
 * is not told of changes.
 */
#include "updatecheckermanager.h"

#include "database.h"

#include <QtGlobal>

namespace {
const QString keyFrequency = QStringLiteral("updater.frequency");
const QString keyDayOfWeek = QStringLiteral("updater.day_of_week");
const QString keyTime = QStringLiteral("updater.time");
const QString timeFormat = QStringLiteral("HH:mm");

// NEVER and UNSET both give "NEVER", so an unset frequency is stored as never.
QString frequencyText(UpdateCheckerManager::Frequency frequency)
{
    switch (frequency) {
    case UpdateCheckerManager::DAILY: return QStringLiteral("DAILY");
    case UpdateCheckerManager::WEEKLY: return QStringLiteral("WEEKLY");
    case UpdateCheckerManager::MONTHLY: return QStringLiteral("MONTHLY");
    case UpdateCheckerManager::NEVER:
    case UpdateCheckerManager::UNSET: break;
    }
    return QStringLiteral("NEVER");
}
} // namespace

UpdateCheckerManager *UpdateCheckerManager::instance()
{
    // A function-local static is initialised once, safely against concurrent first calls.
    static UpdateCheckerManager *const manager = new UpdateCheckerManager();
    return manager;
}

bool UpdateCheckerManager::runByUpdater()
{
    // The text must be exactly "true"; the scheduled service sets it so.
    return qgetenv("KV2_UPDATER") == "true";
}

Result<> UpdateCheckerManager::applyChanges(Frequency frequency, int dayOfWeek, QTime time)
{
    if (frequency == UNSET)
        frequency = NEVER;
    Database *db = Database::instance();
    db->putSettingsValue(keyFrequency, frequencyText(frequency));
    db->putSettingsValue(keyDayOfWeek, QString::number(dayOfWeek));
    db->putSettingsValue(keyTime, time.toString(timeFormat));

    Result<> written = writeAgent(frequency, dayOfWeek, time);
    if (written.isError())
        return written;
    // Started with the updater variable set, only the files change and the scheduler is not
    // called.
    reloadAgent(frequency, !runByUpdater());
    return success();
}

Result<> UpdateCheckerManager::unregister()
{
    removeAgent(!runByUpdater());
    return success();
}

UpdateCheckerManager::Frequency UpdateCheckerManager::getFrequency()
{
    const QString text = Database::instance()->getSettingsValue(keyFrequency);
    // UNSET is not in the list, so empty or unknown text gives UNSET rather than NEVER.
    for (Frequency f : { NEVER, DAILY, WEEKLY, MONTHLY }) {
        if (text == frequencyText(f))
            return f;
    }
    return UNSET;
}

int UpdateCheckerManager::getDayOfWeek()
{
    bool ok = false;
    const int day = Database::instance()->getSettingsValue(keyDayOfWeek).toInt(&ok, 10);
    // A missing, non-numeric or out-of-range day falls back to 1; for example "9" gives 1.
    return ok && day >= 1 && day <= 7 ? day : 1;
}

QTime UpdateCheckerManager::getTime()
{
    const QTime time = QTime::fromString(Database::instance()->getSettingsValue(keyTime), timeFormat);
    // A stored time not in HH:mm form gives midnight.
    return time.isValid() ? time : QTime(0, 0);
}
