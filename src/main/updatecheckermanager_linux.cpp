/*
 * Writes the update schedule as a systemd user service and timer under the user's config folder,
 * and drives them with systemctl --user. writeAgent writes the service, which runs the main app
 * with the updater variable set. It then writes the timer, whose OnCalendar comes from frequency,
 * weekday and time. reloadAgent disables the timer, deletes its file for NEVER or UNSET, reloads
 * the unit files and enables the timer again. removeAgent disables the timer and deletes both
 * files. Scheduler errors are only logged, never returned.
 */
#include "constants.h"
#include "fileerror.h"
#include "locations.h"
#include "updatecheckermanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>

// On this platform the schedule is a systemd user timer with its service.
namespace {

const QString unitName = QStringLiteral("sk.orvena.kavlo2.updater");

QString unitDir()
{
    // An unset or relative XDG_CONFIG_HOME is ignored, as the base-directory rules require, and
    // ~/.config is used instead.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QLatin1String("/.config");
    return QDir::cleanPath(config + QLatin1String("/systemd/user"));
}

QString serviceFile()
{
    return unitDir() + QLatin1Char('/') + unitName + QLatin1String(".service");
}

QString timerFile()
{
    return unitDir() + QLatin1Char('/') + unitName + QLatin1String(".timer");
}

// One word of ExecStart: quoted, with systemd's specifier and variable signs doubled.
QString execWord(QString text)
{
    // Backslashes are doubled first, so the ones added before quotes are not doubled again; for
    // example a"b%c becomes "a\"b%%c".
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('%'), QLatin1String("%%"));
    text.replace(QLatin1Char('$'), QLatin1String("$$"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString weekdayName(int day)
{
    static const char *const names[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    // Days outside 1..7 are treated as Monday, matching the getter's default of 1.
    return QLatin1String(names[(day >= 1 && day <= 7 ? day : 1) - 1]);
}

Result<> writeUnit(const QString &path, const QString &text)
{
    QFile file(path);
    // A new file is created readable and writable by the owner only; setPermissions below gives
    // the same mode to a file that already existed, which open leaves as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failure(LOC, FileError::fromQtNow(file, QString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failure(LOC, FileError::fromQtNow(file, QString()));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return success();
}

void systemctl(const QStringList &arguments)
{
    // runProgramCaptured already logs the output; a failure here only gives a warning, so a
    // missing systemctl does not stop the caller.
    const Result<> r
            = runProgramCaptured(QStringLiteral("systemctl"), QStringList{ QStringLiteral("--user") } + arguments);
    if (r.isError())
        qWarning().noquote() << "Update schedule:" << r.trace();
}

} // namespace

Result<> UpdateCheckerManager::writeAgent(Frequency frequency, int dayOfWeek, QTime time)
{
    QDir().mkpath(unitDir());
    const QString service = QStringLiteral("[Unit]\n"
                                           "Description=Kavlo 2 update check\n"
                                           "\n"
                                           "[Service]\n"
                                           "Type=oneshot\n"
                                           "Environment=KV2_UPDATER=true\n"
                                           "ExecStart=%1 --check-updates --quiet\n")
                                    .arg(execWord(Locations::fileMainApp()));
    Result<> r = writeUnit(serviceFile(), service);
    if (r.isError())
        return r;

    // For example 07:30 gives 07:30:00, so WEEKLY on day 3 becomes "Wed *-*-* 07:30:00".
    const QString clock = time.toString(QStringLiteral("HH:mm")) + QLatin1String(":00");
    QString calendar;
    switch (frequency) {
    case DAILY: calendar = QLatin1String("*-*-* ") + clock; break;
    case WEEKLY: calendar = weekdayName(dayOfWeek) + QLatin1String(" *-*-* ") + clock; break;
    // The weekday and the day range must both match, so this fires on the first given weekday of
    // each month.
    case MONTHLY: calendar = weekdayName(dayOfWeek) + QLatin1String(" *-*-01..07 ") + clock; break;
    case NEVER:
    case UNSET:
        // No timer: the service stays, nothing starts it.
        return success();
    }
    const QString timer = QStringLiteral("[Unit]\n"
                                         "Description=Kavlo 2 update check schedule\n"
                                         "\n"
                                         "[Timer]\n"
                                         "OnCalendar=%1\n"
                                         "Unit=%2.service\n"
                                         "\n"
                                         "[Install]\n"
                                         "WantedBy=timers.target\n")
                                  .arg(calendar, unitName);
    return writeUnit(timerFile(), timer);
}

void UpdateCheckerManager::reloadAgent(Frequency frequency, bool tellScheduler)
{
    const QString timer = unitName + QLatin1String(".timer");
    // Stopping first means the timer is armed again from its new file when it is enabled below.
    if (tellScheduler)
        systemctl({ QStringLiteral("disable"), QStringLiteral("--now"), timer });
    // For NEVER or UNSET, writeAgent wrote no timer, so any file left from an earlier schedule is
    // deleted.
    if (frequency == NEVER || frequency == UNSET)
        QFile::remove(timerFile());
    if (!tellScheduler)
        return;
    // daemon-reload makes systemd read the rewritten or removed unit files before the timer is
    // enabled.
    systemctl({ QStringLiteral("daemon-reload") });
    if (frequency != NEVER && frequency != UNSET)
        systemctl({ QStringLiteral("enable"), QStringLiteral("--now"), timer });
}

void UpdateCheckerManager::removeAgent(bool tellScheduler)
{
    if (tellScheduler)
        systemctl({ QStringLiteral("disable"), QStringLiteral("--now"), unitName + QLatin1String(".timer") });
    // Files are removed even when the scheduler is not told; a file already missing is no error
    // here.
    QFile::remove(timerFile());
    QFile::remove(serviceFile());
}
