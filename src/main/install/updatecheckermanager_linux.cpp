/*
 * Writes the update schedule as a systemd user service and timer in the user's unit folder and
 * drives them with systemctl --user. writeAgent writes the service, which runs the main program
 * with KV2_UPDATER=true, and writes a timer with an OnCalendar expression when checks are
 * scheduled. reloadAgent then disables the old timer, drops the timer file when there are no
 * checks, reloads the manager and enables the timer again. removeAgent disables the timer and
 * deletes both files. systemctl failures are only logged.
 */
#include "foundation/fileerror.h"
#include "foundation/locations.h"
#include "foundation/runprogram.h"
#include "install/updatecheckermanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <algorithm>

// On this platform the schedule is a systemd user timer with its service.
namespace {

// The base name shared by both unit files and by the timer unit named to systemctl.
const QString unitName = QStringLiteral("sk.orvena.kavlo2.updater");

// With XDG_CONFIG_HOME unset or relative, this is ~/.config/systemd/user.
QString unitDir()
{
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

// The program word of ExecStart. systemd takes the executable word as it stands after its specifiers, with
// neither "$$" nor escapes undone, and refuses one that holds a quote, a backslash or a control character; such a
// path is handed to env as an ordinary argument, where C escapes hold and "$" is doubled.
QString execProgram(const QString &path)
{
    // "%" is doubled for systemd's specifiers in both forms of the word.
    QString percent = path;
    percent.replace(QLatin1Char('%'), QLatin1String("%%"));
    const auto refused = [](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\'') || c.unicode() < 0x20
                || c.unicode() == 0x7f;
    };
    // For example, "/opt/Kavlo 2/kavlo2" becomes that path in double quotes, so the blank stays
    // part of one word.
    if (std::none_of(percent.cbegin(), percent.cend(), refused))
        return QLatin1Char('"') + percent + QLatin1Char('"');
    // For example, a path a"b$c becomes /usr/bin/env "a\"b$$c". A newline becomes \x0a. "$" is
    // only doubled in this form.
    QString argument;
    for (const QChar c : std::as_const(percent)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            argument += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('$'))
            argument += QLatin1String("$$");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            argument += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            argument += c;
    }
    return QLatin1String("/usr/bin/env \"") + argument + QLatin1Char('"');
}

QString weekdayName(int day)
{
    static const char *const names[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    // An out-of-range day gives Mon, matching the default of getDayOfWeek.
    return QLatin1String(names[(day >= 1 && day <= 7 ? day : 1) - 1]);
}

Result<> writeUnit(const QString &path, const QString &text)
{
    QFile file(path);
    // The permissions apply when the file is created; Truncate drops an old unit's longer text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failure(LOC, FileError::fromQtNow(file, QString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failure(LOC, FileError::fromQtNow(file, QString()));
    file.close();
    // Applied again so that a unit file that already existed also ends up owner-only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return success();
}

void systemctl(const QStringList &arguments)
{
    // Every call gets --user first; a failure is logged with its trace and not returned, so the
    // caller goes on.
    const Result<> r
            = runProgramCaptured(QStringLiteral("systemctl"), QStringList{ QStringLiteral("--user") } + arguments);
    if (r.isError())
        qWarning().noquote() << "Update schedule:" << r.trace();
}

} // namespace

Result<> UpdateCheckerManager::writeAgent(Frequency frequency, int dayOfWeek, QTime time)
{
    // The result of mkpath is not checked; a folder that could not be made shows up as the
    // writeUnit failure.
    QDir().mkpath(unitDir());
    // KV2_UPDATER=true makes the started check see runByUpdater as true, so it does not call
    // systemctl on its own units.
    const QString service = QStringLiteral("[Unit]\n"
                                           "Description=Kavlo 2 update check\n"
                                           "\n"
                                           "[Service]\n"
                                           "Type=oneshot\n"
                                           "Environment=KV2_UPDATER=true\n"
                                           "ExecStart=%1 --check-updates --quiet\n")
                                    .arg(execProgram(Locations::fileMainApp()));
    Result<> r = writeUnit(serviceFile(), service);
    if (r.isError())
        return r;

    // The seconds are fixed at 00. For example, MONTHLY on Wednesday at 09:30 gives "Wed
    // *-*-01..07 09:30:00": the Wednesday among days 1 to 7.
    const QString clock = time.toString(QStringLiteral("HH:mm")) + QLatin1String(":00");
    QString calendar;
    switch (frequency) {
    case DAILY: calendar = QLatin1String("*-*-* ") + clock; break;
    case WEEKLY: calendar = weekdayName(dayOfWeek) + QLatin1String(" *-*-* ") + clock; break;
    case MONTHLY: calendar = weekdayName(dayOfWeek) + QLatin1String(" *-*-01..07 ") + clock; break;
    case NEVER:
    case UNSET:
        // No timer: the service stays, nothing starts it.
        return success();
    }
    // Persistent=true makes systemd run a check missed while the machine was off once the timer is
    // next active.
    const QString timer = QStringLiteral("[Unit]\n"
                                         "Description=Kavlo 2 update check schedule\n"
                                         "\n"
                                         "[Timer]\n"
                                         "OnCalendar=%1\n"
                                         "Persistent=true\n"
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
    // The timer is stopped before the reload, so the new calendar takes effect when it is enabled
    // again.
    if (tellScheduler)
        systemctl({ QStringLiteral("disable"), QStringLiteral("--now"), timer });
    // writeAgent wrote no timer for no checks, so a timer file left from an earlier schedule is
    // deleted here, even when the scheduler is not told.
    if (frequency == NEVER || frequency == UNSET)
        QFile::remove(timerFile());
    if (!tellScheduler)
        return;
    // The reload makes the manager read the rewritten units before the timer is enabled.
    systemctl({ QStringLiteral("daemon-reload") });
    if (frequency == NEVER || frequency == UNSET)
        return;
    // The user manager of many sessions knows no display, and a check without one runs unattended: enabled from
    // a graphical session, the manager learns this session's display for the checks it starts.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        systemctl({ QStringLiteral("import-environment"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                QStringLiteral("XAUTHORITY") });
    // enable --now starts the timer at once and links it under timers.target, as its [Install]
    // section names.
    systemctl({ QStringLiteral("enable"), QStringLiteral("--now"), timer });
}

void UpdateCheckerManager::removeAgent(bool tellScheduler)
{
    if (tellScheduler)
        systemctl({ QStringLiteral("disable"), QStringLiteral("--now"), unitName + QLatin1String(".timer") });
    // Both files go whether or not the scheduler was told; a file that is not there is simply not
    // removed.
    QFile::remove(timerFile());
    QFile::remove(serviceFile());
}
