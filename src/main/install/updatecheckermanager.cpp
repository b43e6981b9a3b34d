/*
 * Keeps the update-check schedule as three text settings and turns a schedule into the scheduler's
 * property-list text. applyChanges maps UNSET to NEVER and stores the frequency name, the day
 * number and an HH:mm time. It then has the platform part write the scheduler entry and reload it.
 * The getters read the settings back and fall back on defaults for missing or malformed values.
 * calendarText and agentText build the agent description from a resource template.
 */
#include "install/updatecheckermanager.h"

#include "foundation/database.h"

#include <QFile>
#include <QtGlobal>

namespace {
const QString keyFrequency = QStringLiteral("updater.frequency");
const QString keyDayOfWeek = QStringLiteral("updater.day_of_week");
const QString keyTime = QStringLiteral("updater.time");
const QString timeFormat = QStringLiteral("HH:mm");

// NEVER and UNSET both store "NEVER", so UNSET is never written and only comes back from
// getFrequency when the stored text matches no name.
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
    // Only the exact value "true" counts; an unset variable or "TRUE" reads as false.
    return qgetenv("KV2_UPDATER") == "true";
}

Result<> UpdateCheckerManager::applyChanges(Frequency frequency, int dayOfWeek, QTime time)
{
    // No checks are stored and scheduled as NEVER, so the settings and the scheduler entry agree.
    if (frequency == UNSET)
        frequency = NEVER;
    Database *db = Database::instance();
    db->putSettingsValue(keyFrequency, frequencyText(frequency));
    // The day is stored unchecked; getDayOfWeek, calendarText and weekdayName each map an
    // out-of-range day to 1.
    db->putSettingsValue(keyDayOfWeek, QString::number(dayOfWeek));
    db->putSettingsValue(keyTime, time.toString(timeFormat));

    // The settings are already stored here, so a failed write leaves the new settings beside the
    // old entry.
    Result<> written = writeAgent(frequency, dayOfWeek, time);
    if (written.isError())
        return written;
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
    // The comparison is case-sensitive: "daily" or an empty value gives UNSET.
    for (Frequency f : { NEVER, DAILY, WEEKLY, MONTHLY }) {
        if (text == frequencyText(f))
            return f;
    }
    return UNSET;
}

int UpdateCheckerManager::getDayOfWeek()
{
    bool ok = false;
    // Parsed in base 10. For example, a stored "8" or "x" reads as 1.
    const int day = Database::instance()->getSettingsValue(keyDayOfWeek).toInt(&ok, 10);
    return ok && day >= 1 && day <= 7 ? day : 1;
}

QString UpdateCheckerManager::calendarText(Frequency frequency, int dayOfWeek, QTime time)
{
    if (frequency == NEVER || frequency == UNSET)
        return QString();
    const auto entry = [](const char *key, int value) {
        return QStringLiteral("<key>%1</key><integer>%2</integer>").arg(QLatin1String(key)).arg(value);
    };
    // For 09:30 this gives Hour 9 and Minute 30 as two key and integer pairs.
    const QString clock = entry("Hour", time.hour()) + entry("Minute", time.minute());
    const QString weekday = entry("Weekday", dayOfWeek >= 1 && dayOfWeek <= 7 ? dayOfWeek : 1);
    const QString key = QStringLiteral("<key>StartCalendarInterval</key>");
    switch (frequency) {
    case DAILY: return key + QLatin1String("<dict>") + clock + QLatin1String("</dict>");
    case WEEKLY: return key + QLatin1String("<dict>") + clock + weekday + QLatin1String("</dict>");
    case MONTHLY: {
        // One dictionary cannot hold a key twice: each of the first seven days is an entry of its own.
        QString text = key + QLatin1String("<array>");
        // For Weekday 3 at 06:00 this gives seven dictionaries with Day 1 to 7, each with Hour 6,
        // Minute 0 and Weekday 3.
        for (int day = 1; day <= 7; ++day)
            text += QLatin1String("<dict>") + clock + weekday + entry("Day", day) + QLatin1String("</dict>");
        return text + QLatin1String("</array>");
    }
    case NEVER:
    case UNSET: break;
    }
    return QString();
}

Result<QString> UpdateCheckerManager::agentText(Frequency frequency, int dayOfWeek, QTime time, const QString &program)
{
    // The template comes from the Qt resources bundled with the program.
    QFile templateFile(QStringLiteral(":/files/sk.orvena.kavlo2.updater.plist"));
    if (!templateFile.open(QIODevice::ReadOnly))
        return failure<QString>(LOC, FileError::fromQtNow(templateFile, QString()));
    QString text = QString::fromUtf8(templateFile.readAll());
    // The calendar goes in first: it holds no placeholder, while a path may read like one.
    text.replace(QLatin1String("${calendar}"), calendarText(frequency, dayOfWeek, time));
    text.replace(QLatin1String("${path}"), program.toHtmlEscaped());
    return success(text);
}

QTime UpdateCheckerManager::getTime()
{
    // A missing or malformed value fails the HH:mm parse and gives 00:00.
    const QTime time = QTime::fromString(Database::instance()->getSettingsValue(keyTime), timeFormat);
    return time.isValid() ? time : QTime(0, 0);
}
