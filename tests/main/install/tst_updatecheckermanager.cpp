/*
 * Tests the update check schedule: how UpdateCheckerManager reads its stored settings, and what
 * applyChanges, unregister and agentText write. initTestCase puts a fake systemctl first on PATH.
 * It only appends its arguments to ~/systemctl-calls.txt and exits with status 1, so the cases can
 * compare the calls and show that a failing systemctl does not fail a change. Before each case,
 * init clears the call log, the unit folder and the variables that alter the calls. The cases
 * compare the service and timer units as text and, when systemd-analyze is present, have systemd
 * verify them. agentText is checked as a property list.
 */
#include "foundation/database.h"
#include "foundation/locations.h"
#include "install/updatecheckermanager.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <sys/stat.h>

using namespace kavlo::test;

namespace {
// The permission bits as the file system holds them.
int fileMode(const QString &path)
{
    // Returns the permission bits, set-id and sticky bits included, or -1 when stat fails, so a
    // missing file cannot compare equal to 0600.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// An expected text written over several lines: line breaks and the indentation after them dropped.
QString oneLine(const char *text)
{
    // Drops each line feed together with the blanks after it, so "\n        <key>" becomes
    // "<key>". Blanks elsewhere stay, which lets the expected plists be written readably over
    // several lines.
    return QString::fromUtf8(text).remove(QRegularExpression(QStringLiteral("\\n *")));
}
} // namespace

// The schedule's settings and its systemd user units, with a systemctl on PATH that only notes its calls.
class TestUpdateCheckerManager : public QObject
{
    Q_OBJECT

private:
    // PATH as it was before the fake folder was put in front; missingSystemctlIsNoFailure rebuilds
    // PATH from it after emptying it.
    QByteArray m_path;

    // Per-user unit folder below ~/.config. initTestCase unsets XDG_CONFIG_HOME once, so the
    // folder stays there.
    static QString unitDir() { return homeDir() + QLatin1String("/.config/systemd/user"); }
    static QString service() { return unitDir() + QLatin1String("/sk.orvena.kavlo2.updater.service"); }
    static QString timer() { return unitDir() + QLatin1String("/sk.orvena.kavlo2.updater.timer"); }
    static QString callLog() { return homeDir() + QLatin1String("/systemctl-calls.txt"); }
    // One entry per systemctl call, holding its arguments joined by blanks as the script's echo
    // "$*" writes them. Empty lines are skipped.
    static QStringList calls() { return QString::fromUtf8(readFile(callLog())).split('\n', Qt::SkipEmptyParts); }

    // Writes a setting straight into the database, bypassing the manager, so the reading cases see
    // the raw stored text.
    static void put(const QString &key, const QString &value) { Database::instance()->putSettingsValue(key, value); }

private slots:
    void initTestCase()
    {
        qunsetenv("XDG_CONFIG_HOME");
        const QString bin = homeDir() + QLatin1String("/fakebin");
        // The script logs its arguments, then fails the way a systemctl that finds no user bus
        // does.
        writeFile(bin + "/systemctl",
                "#!/bin/sh\necho \"$*\" >> \"$HOME/systemctl-calls.txt\"\n"
                "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n");
        // Read and execute for the owner only, which is enough for the shell to run the script.
        QFile::setPermissions(bin + "/systemctl", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        m_path = qgetenv("PATH");
        // The fake folder comes first on PATH, so it shadows any real systemctl.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
    }

    void init()
    {
        // A KV2_UPDATER of exactly "true" stops the systemctl calls, as
        // updaterEnvironmentTellsNoScheduler shows, so it is cleared before each case.
        qunsetenv("KV2_UPDATER");
        // No graphical session unless a case makes one.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // Each case then reads only the calls it made itself, and starts without unit files.
        QFile::remove(callLog());
        QDir(unitDir()).removeRecursively();
        Locations::installerMode = true;
    }

    void frequencyReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        // Only the exact upper-case names are read; lower case or empty text reads as UNSET.
        QTest::newRow("never") << "NEVER" << int(UpdateCheckerManager::NEVER);
        QTest::newRow("daily") << "DAILY" << int(UpdateCheckerManager::DAILY);
        QTest::newRow("weekly") << "WEEKLY" << int(UpdateCheckerManager::WEEKLY);
        QTest::newRow("monthly") << "MONTHLY" << int(UpdateCheckerManager::MONTHLY);
        QTest::newRow("lower case") << "daily" << int(UpdateCheckerManager::UNSET);
        QTest::newRow("empty") << "" << int(UpdateCheckerManager::UNSET);
    }

    void frequencyReading()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        put(QStringLiteral("updater.frequency"), stored);
        QCOMPARE(int(UpdateCheckerManager::instance()->getFrequency()), expected);
    }

    void dayReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        // Days outside 1 to 7, non-numbers and empty text all read as 1.
        for (const char *text : { "0", "8", "-3", "x", "" })
            QTest::newRow(text) << QString::fromLatin1(text) << 1;
        // 7 and 3 lie in range and read as themselves.
        QTest::newRow("7") << "7" << 7;
        QTest::newRow("3") << "3" << 3;
    }

    void dayReading()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        put(QStringLiteral("updater.day_of_week"), stored);
        QCOMPARE(UpdateCheckerManager::instance()->getDayOfWeek(), expected);
    }

    void timeReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QTime>("expected");
        // Only HH:mm text is read. Text with seconds, other text and empty text all read as
        // midnight.
        QTest::newRow("valid") << "08:30" << QTime(8, 30);
        QTest::newRow("seconds") << "08:30:10" << QTime(0, 0);
        QTest::newRow("garbage") << "half past" << QTime(0, 0);
        QTest::newRow("empty") << "" << QTime(0, 0);
    }

    void timeReading()
    {
        QFETCH(QString, stored);
        QFETCH(QTime, expected);
        put(QStringLiteral("updater.time"), stored);
        QCOMPARE(UpdateCheckerManager::instance()->getTime(), expected);
    }

    void applyChanges_data()
    {
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("day");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("storedFrequency");
        QTest::addColumn<QString>("onCalendar");
        // The daily expression runs every day at the given time with zero seconds.
        QTest::newRow("daily") << int(UpdateCheckerManager::DAILY) << 5 << QTime(7, 5) << "DAILY"
                               << "*-*-* 07:05:00";
        // Day 3 maps to Wed, so day 1 is Monday.
        QTest::newRow("weekly") << int(UpdateCheckerManager::WEEKLY) << 3 << QTime(8, 30) << "WEEKLY"
                                << "Wed *-*-* 08:30:00";
        // Day 9 is out of range and falls back to 1, Monday.
        QTest::newRow("weekly, day out of range") << int(UpdateCheckerManager::WEEKLY) << 9 << QTime(8, 30) << "WEEKLY"
                                                  << "Mon *-*-* 08:30:00";
        // Day 7 with MONTHLY gives the first Sunday of the month: that weekday on days 01 to 07.
        QTest::newRow("monthly") << int(UpdateCheckerManager::MONTHLY) << 7 << QTime(23, 30) << "MONTHLY"
                                 << "Sun *-*-01..07 23:30:00";
        QTest::newRow("never") << int(UpdateCheckerManager::NEVER) << 2 << QTime(1, 0) << "NEVER"
                               << "";
        // UNSET is stored as NEVER and, like NEVER, writes no timer.
        QTest::newRow("unset") << int(UpdateCheckerManager::UNSET) << 2 << QTime(1, 0) << "NEVER"
                               << "";
    }

    void applyChanges()
    {
        QFETCH(int, frequency);
        QFETCH(int, day);
        QFETCH(QTime, time);
        QFETCH(QString, storedFrequency);
        QFETCH(QString, onCalendar);
        // A timer left from an earlier schedule must go when checks are turned off.
        writeFile(timer(), "old");

        // applyChanges stores all three settings, even when the frequency turns the checks off.
        const Result<> r
                = UpdateCheckerManager::instance()->applyChanges(UpdateCheckerManager::Frequency(frequency), day, time);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        Database *db = Database::instance();
        QCOMPARE(db->getSettingsValue(QStringLiteral("updater.frequency")), storedFrequency);
        // The day is stored as given, 9 included, and the time as HH:mm. The fallback to Monday
        // shows only in the timer text.
        QCOMPARE(db->getSettingsValue(QStringLiteral("updater.day_of_week")), QString::number(day));
        QCOMPARE(db->getSettingsValue(QStringLiteral("updater.time")), time.toString(QStringLiteral("HH:mm")));

        // The service is written whatever the frequency. It starts the main program, quoted, with
        // --check-updates --quiet and KV2_UPDATER=true in its environment.
        const QByteArray launcher = QFile::encodeName(Locations::fileMainApp());
        QCOMPARE(readFile(service()),
                "[Unit]\nDescription=Kavlo 2 update check\n\n[Service]\nType=oneshot\nEnvironment=KV2_UPDATER=true\n"
                "ExecStart=\""
                        + launcher + "\" --check-updates --quiet\n");
        // The units are readable and writable by the owner only.
        QCOMPARE(fileMode(service()), 0600);
        // Each change begins by disabling the timer.
        const QStringList disable{ "--user disable --now sk.orvena.kavlo2.updater.timer" };
        if (onCalendar.isEmpty()) {
            QVERIFY(!QFileInfo::exists(timer()));
            // With checks off, the old timer is deleted and systemd is reloaded so it drops the
            // unit.
            QCOMPARE(calls(), disable + QStringList{ "--user daemon-reload" });
        } else {
            QCOMPARE(readFile(timer()),
                    "[Unit]\nDescription=Kavlo 2 update check schedule\n\n[Timer]\nOnCalendar=" + onCalendar.toUtf8()
                            + "\nPersistent=true\nUnit=sk.orvena.kavlo2.updater.service\n\n"
                              "[Install]\nWantedBy=timers.target\n");
            QCOMPARE(fileMode(timer()), 0600);
            // With checks on, systemd reloads the new units, then enables and starts the timer.
            const QStringList load{ "--user daemon-reload", "--user enable --now sk.orvena.kavlo2.updater.timer" };
            QCOMPARE(calls(), disable + load);
        }
    }

    // The launcher path lies below HOME: a HOME with blanks, quotes and systemd's specifier and variable signs.
    // systemd takes the executable word as it stands (no "$$" or escapes undone) and refuses quotes and
    // backslashes there: such a path is started through env.
    void execStartForOddPaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("execStart"); // "<HOME>" for the test's HOME, "<APP>" for the launcher below it
        // direct quotes the path as the executable word. env runs /usr/bin/env with the quoted
        // path as its first argument.
        const QString direct = QStringLiteral("\"<HOME>/%1<APP>\" --check-updates --quiet");
        const QString env = QStringLiteral("/usr/bin/env \"<HOME>/%1<APP>\" --check-updates --quiet");
        QTest::newRow("blank") << "a b" << direct.arg("a b");
        // A $ is left as it stands in the executable word.
        QTest::newRow("dollar") << "a$x ${HOME}" << direct.arg("a$x ${HOME}");
        // A % is doubled, so "100% %h" is written "100%% %%h" and neither is read as a specifier.
        QTest::newRow("percent") << "100% %h" << direct.arg("100%% %%h");
        // A double quote forces the env form, and inside its quoted argument each quote becomes
        // \".
        QTest::newRow("double quote") << "a \"q\"" << env.arg("a \\\"q\\\"");
        // A backslash forces the env form and is doubled.
        QTest::newRow("backslash") << "b\\c" << env.arg("b\\\\c");
        // An apostrophe forces the env form but is written as it stands.
        QTest::newRow("apostrophe") << "it's" << env.arg("it's");
        // In the env form, % is doubled, $ becomes $$ because the path is an argument there, quote
        // and backslash are escaped, and the apostrophe is kept.
        QTest::newRow("all at once") << "a 100%$x \"q\"\\b'" << env.arg("a 100%%$$x \\\"q\\\"\\\\b'");
    }

    void execStartForOddPaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, execStart);
        const QString odd = homeDir() + QLatin1Char('/') + folder;
        QVERIFY(QDir().mkpath(odd));
        // HOME moves to the odd folder so that the launcher path below it carries the characters.
        // The guard restores HOME even when a check returns early.
        qputenv("HOME", QFile::encodeName(odd));
        const auto restore = qScopeGuard([] { qputenv("HOME", QFile::encodeName(homeDir())); });
        // systemd checks that the program it is to start is there.
        const QString launcher = Locations::fileMainApp();
        writeFile(launcher, "#!/bin/sh\n");
        // Read, write and execute for the owner, so the file counts as an executable program.
        QVERIFY(QFile::setPermissions(
                launcher, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::DAILY, 1, QTime(1, 2))
                        .isSuccess());
        // The units land below the new HOME.
        const QString units = odd + "/.config/systemd/user/";
        const QString text = QString::fromUtf8(readFile(units + "sk.orvena.kavlo2.updater.service"));
        // The expected line is built from homeDir(), the escaped folder and the launcher's place
        // relative to HOME.
        const QString expected = QStringLiteral("\nExecStart=%1\n")
                                         .arg(execStart)
                                         .replace(QStringLiteral("<HOME>"), homeDir())
                                         .replace(QStringLiteral("<APP>"),
                                                 QStringLiteral("/Applications/Kavlo 2.app/Contents/Applications/"
                                                                "kavlo2.app/Contents/MacOS/kavlo2"));
        QVERIFY2(text.contains(expected), qPrintable(text + QStringLiteral("\nexpected:") + expected));

        // systemd itself reads the units.
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        // Without the tool, the case is skipped rather than failed, after the text comparison has
        // already passed.
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is missing (package systemd): the units were compared as text only");
        // XDG_RUNTIME_DIR points at a fresh temporary folder, which is removed when runtime goes
        // out of scope.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcess verify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        verify.setProcessEnvironment(env);
        // Both channels are merged, so warnings on either end up in the output that must be empty.
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze,
                { QStringLiteral("--user"), QStringLiteral("verify"), units + "sk.orvena.kavlo2.updater.service",
                        units + "sk.orvena.kavlo2.updater.timer" });
        // Waits at most a minute for the verification.
        QVERIFY(verify.waitForFinished(60000));
        const QByteArray output = verify.readAll();
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, output.constData());
        // A zero exit is not enough: any warning fails the case.
        QVERIFY2(output.isEmpty(), output.constData());
    }

    // Enabled from a graphical session, the user manager learns the session's display for the checks it starts.
    void enablingImportsTheDisplay_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<bool>("imported");
        // Either DISPLAY or WAYLAND_DISPLAY is enough for the import; with both empty, nothing is
        // imported.
        QTest::newRow("X11") << QByteArray(":5") << QByteArray() << true;
        QTest::newRow("Wayland") << QByteArray() << QByteArray("wayland-0") << true;
        QTest::newRow("no display") << QByteArray() << QByteArray() << false;
    }

    void enablingImportsTheDisplay()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, imported);
        // qputenv with an empty value leaves the variable set but empty, and the "no display" row
        // shows that this counts as no display.
        qputenv("DISPLAY", display);
        qputenv("WAYLAND_DISPLAY", wayland);
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::WEEKLY, 2, QTime(3, 4))
                        .isSuccess());
        // The import also names XAUTHORITY, and it comes after daemon-reload and before the timer
        // is enabled.
        const QString import = QStringLiteral("--user import-environment DISPLAY WAYLAND_DISPLAY XAUTHORITY");
        QStringList expected{ "--user disable --now sk.orvena.kavlo2.updater.timer", "--user daemon-reload" };
        if (imported)
            expected << import;
        expected << "--user enable --now sk.orvena.kavlo2.updater.timer";
        QCOMPARE(calls(), expected);

        // Turning the checks off imports nothing.
        QFile::remove(callLog());
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::NEVER, 2, QTime(3, 4))
                        .isSuccess());
        QVERIFY(!calls().contains(import));
    }

    void updaterEnvironmentTellsNoScheduler_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("called");
        // Only the exact text "true" stops the calls; other casing and "1" do not.
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("capitals") << QByteArray("TRUE") << true;
        QTest::newRow("one") << QByteArray("1") << true;
    }

    void updaterEnvironmentTellsNoScheduler()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, called);
        qputenv("KV2_UPDATER", value);
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::DAILY, 1, QTime(1, 2))
                        .isSuccess());
        // The units are written or removed either way; only the systemctl calls depend on the
        // variable.
        QVERIFY(QFileInfo::exists(timer()));
        QCOMPARE(!calls().isEmpty(), called);
        QFile::remove(callLog());
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::NEVER, 1, QTime(1, 2))
                        .isSuccess());
        QVERIFY(!QFileInfo::exists(timer()));
        QCOMPARE(!calls().isEmpty(), called);
        QFile::remove(callLog());
        // unregister removes the service too, under the same rule for calls.
        QVERIFY(UpdateCheckerManager::instance()->unregister().isSuccess());
        QVERIFY(!QFileInfo::exists(service()));
        QCOMPARE(!calls().isEmpty(), called);
    }

    void unregisterRemovesUnits()
    {
        // Unregistering with no units present succeeds.
        QVERIFY(UpdateCheckerManager::instance()->unregister().isSuccess());
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::WEEKLY, 2, QTime(3, 4))
                        .isSuccess());
        QFile::remove(callLog());
        QVERIFY(UpdateCheckerManager::instance()->unregister().isSuccess());
        QVERIFY(!QFileInfo::exists(service()));
        QVERIFY(!QFileInfo::exists(timer()));
        // unregister only disables the timer, with no daemon-reload after the files are deleted.
        QCOMPARE(calls(), QStringList{ "--user disable --now sk.orvena.kavlo2.updater.timer" });
    }

    void missingSystemctlIsNoFailure()
    {
        // PATH names a folder that does not exist, so no systemctl can be found.
        qputenv("PATH", QFile::encodeName(homeDir() + "/nothing"));
        const auto restore
                = qScopeGuard([this] { qputenv("PATH", QFile::encodeName(homeDir() + "/fakebin") + ':' + m_path); });
        QVERIFY(UpdateCheckerManager::instance()
                        ->applyChanges(UpdateCheckerManager::DAILY, 1, QTime(1, 2))
                        .isSuccess());
        // Without systemctl, the units are still written and removed, and both calls succeed.
        QVERIFY(QFileInfo::exists(timer()));
        QVERIFY(UpdateCheckerManager::instance()->unregister().isSuccess());
        QVERIFY(!QFileInfo::exists(timer()));
    }

    void agentText_data()
    {
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("day");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("calendar");
        // The daily entry holds hour and minute only.
        QTest::newRow("daily") << int(UpdateCheckerManager::DAILY) << 5 << QTime(7, 5) << oneLine(R"(
        <key>StartCalendarInterval</key><dict><key>Hour</key><integer>7</integer><key>Minute</key><integer>5</integer></dict>)");
        // The weekly entry adds Weekday, holding the day as given.
        QTest::newRow("weekly") << int(UpdateCheckerManager::WEEKLY) << 3 << QTime(8, 30) << oneLine(R"(
        <key>StartCalendarInterval</key><dict><key>Hour</key><integer>8</integer><key>Minute</key><integer>30</integer>
        <key>Weekday</key><integer>3</integer></dict>)");
        // Day 9 falls back to 1, and midnight writes zeros rather than leaving the keys out.
        QTest::newRow("weekly, day 9, midnight") << int(UpdateCheckerManager::WEEKLY) << 9 << QTime(0, 0) << oneLine(R"(
        <key>StartCalendarInterval</key><dict><key>Hour</key><integer>0</integer><key>Minute</key><integer>0</integer>
        <key>Weekday</key><integer>1</integer></dict>)");
        // The monthly entry is an array of seven entries, one for each of days 1 to 7, each with
        // the same hour, minute and weekday.
        QTest::newRow("monthly") << int(UpdateCheckerManager::MONTHLY) << 3 << QTime(23, 30) << oneLine(R"(
        <key>StartCalendarInterval</key><array>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>1</integer></dict>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>2</integer></dict>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>3</integer></dict>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>4</integer></dict>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>5</integer></dict>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>6</integer></dict>
        <dict><key>Hour</key><integer>23</integer><key>Minute</key><integer>30</integer><key>Weekday</key><integer>3</integer><key>Day</key><integer>7</integer></dict>
        </array>)");
        // Sunday stays 7 here, the same number as in the stored setting.
        QTest::newRow("monthly, Sunday 06:00") << int(UpdateCheckerManager::MONTHLY) << 7 << QTime(6, 0) << oneLine(R"(
        <key>StartCalendarInterval</key><array>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>1</integer></dict>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>2</integer></dict>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>3</integer></dict>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>4</integer></dict>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>5</integer></dict>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>6</integer></dict>
        <dict><key>Hour</key><integer>6</integer><key>Minute</key><integer>0</integer><key>Weekday</key><integer>7</integer><key>Day</key><integer>7</integer></dict>
        </array>)");
        // NEVER and UNSET leave the schedule key out, so the line holding %2 is a lone tab.
        QTest::newRow("never") << int(UpdateCheckerManager::NEVER) << 2 << QTime(1, 0) << QString();
        QTest::newRow("unset") << int(UpdateCheckerManager::UNSET) << 2 << QTime(1, 0) << QString();
    }

    // The scheduler entry in property-list form, compared whole, with a path that needs XML escaping.
    void agentText()
    {
        QFETCH(int, frequency);
        QFETCH(int, day);
        QFETCH(QTime, time);
        QFETCH(QString, calendar);
        // The path holds &, <, > and ", which must be escaped, and ${calendar}, which must come
        // out as literal text.
        const QString program = QStringLiteral("/Users/a&b <c> \"d\" ${calendar}/kavlo2");
        const QString escaped = QStringLiteral("/Users/a&amp;b &lt;c&gt; &quot;d&quot; ${calendar}/kavlo2");
        // Lines end in CR LF, entries are tab-indented, and the escaped path appears twice: as
        // Program and as the first argument.
        const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                                                "<plist version=\"1.0\">\r\n"
                                                "<dict>\r\n"
                                                "\t<key>Label</key>\r\n"
                                                "\t<string>sk.orvena.kavlo2.updater</string>\r\n"
                                                "\t<key>Program</key>\r\n"
                                                "\t<string>%1</string>\r\n"
                                                "\t<key>ProgramArguments</key>\r\n"
                                                "\t<array>\r\n"
                                                "\t\t<string>%1</string>\r\n"
                                                "\t\t<string>--check-updates</string>\r\n"
                                                "\t\t<string>--quiet</string>\r\n"
                                                "\t</array>\r\n"
                                                "\t<key>EnvironmentVariables</key>\r\n"
                                                "\t<dict>\r\n"
                                                "\t\t<key>KV2_UPDATER</key>\r\n"
                                                "\t\t<string>true</string>\r\n"
                                                "\t</dict>\r\n"
                                                "\t%2\r\n"
                                                "</dict>\r\n"
                                                "</plist>\r\n")
                                         .arg(escaped, calendar);
        // agentText is static and takes the program path as an argument, so it writes no file and
        // needs no launcher.
        const Result<QString> text
                = UpdateCheckerManager::agentText(UpdateCheckerManager::Frequency(frequency), day, time, program);
        QVERIFY2(text.isSuccess(), qPrintable(text.trace()));
        QCOMPARE(text.value, expected);
        // Well-formed whatever the path holds.
        QXmlStreamReader xml(text.value);
        // Reading to the end brings any XML error to light.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

    void unwritableUnitFolderFails()
    {
        // A plain file where the unit folder belongs makes writing the units fail.
        writeFile(homeDir() + "/.config/systemd/user", "a file where the folder belongs");
        // init removes the unit path only as a folder, so this case deletes the file itself.
        const auto restore = qScopeGuard([] { QFile::remove(homeDir() + "/.config/systemd/user"); });
        const Result<> r = UpdateCheckerManager::instance()->applyChanges(UpdateCheckerManager::DAILY, 1, QTime(1, 2));
        QVERIFY(r.isError());
        // After the failed write, no systemctl call is made.
        QVERIFY(calls().isEmpty());
        // The settings are stored before the units are written, so they stay changed after the
        // failure.
        QCOMPARE(Database::instance()->getSettingsValue(QStringLiteral("updater.frequency")), QStringLiteral("DAILY"));
    }
};

KAVLO_TEST_MAIN(TestUpdateCheckerManager)
#include "tst_updatecheckermanager.moc"
