#include "foundation/database.h"
#include "productstore.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <unistd.h>

using namespace kavlo::test;

// The self-installer end to end: a helper program copied into staged bundles plays the launcher, installs
// into the temporary HOME's Applications folder, registers, schedules and uninstalls. systemctl is a fake
// that notes its calls.
class TestInstallerWorker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_stage;

    static QString applications() { return homeDir() + QLatin1String("/Applications"); }
    static QString installation() { return applications() + QLatin1String("/Kavlo 2.app"); }
    static QString launcherIn(const QString &bundle)
    {
        return bundle + QLatin1String("/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
    }
    static QString config() { return homeDir() + QLatin1String("/.orvena/kavlo2"); }
    static QString record() { return config() + QLatin1String("/installation.xml"); }
    static QString chromeLink()
    {
        return homeDir() + QLatin1String("/.config/google-chrome/NativeMessagingHosts/sk.orvena.velto2.nm.json");
    }
    static QString firefoxLink()
    {
        return homeDir() + QLatin1String("/.mozilla/native-messaging-hosts/sk.orvena.velto2.nm.json");
    }
    static QString timer() { return homeDir() + QLatin1String("/.config/systemd/user/sk.orvena.kavlo2.updater.timer"); }
    static QString service()
    {
        return homeDir() + QLatin1String("/.config/systemd/user/sk.orvena.kavlo2.updater.service");
    }
    static QString uninstalledNote() { return homeDir() + QLatin1String("/uninstalled.txt"); }
    static QString setting(const QString &key) { return Database::instance()->getSettingsValue(key); }

    // A staged outer bundle holding copies (no links to the build) of the helper as kavlo2.
    QString stage(const QString &name, const QByteArray &version)
    {
        const QString bundle = m_stage.path() + QLatin1Char('/') + name + QLatin1String("/Kavlo 2.app");
        QDir(bundle).removeRecursively();
        writeFile(bundle + "/Contents/MacOS/kavlo2Outer", "outer");
        writeFile(bundle + "/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm", "host");
        writeFile(bundle + "/Contents/Resources/version.txt", version);
        writeFile(bundle + "/Contents/Frameworks/libqt.so.6", "library");
        QFile::link(QStringLiteral("libqt.so.6"), bundle + "/Contents/Frameworks/libqt.so");
        QDir().mkpath(QFileInfo(launcherIn(bundle)).path());
        if (!QFile::copy(helperPath(QStringLiteral("helper_selfinstaller")), launcherIn(bundle)))
            qFatal("cannot stage the launcher");
        return bundle;
    }

    struct Run
    {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };

    static Run run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        Run r;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return r;
        }
        r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        return r;
    }

    static Run install(const QString &bundle, const QStringList &extra = {})
    {
        return run(launcherIn(bundle), QStringList{ "--install", "--headless" } + extra);
    }

    // Everything in the Applications folder but the installation itself: leftovers of copies and moves.
    static QStringList leftovers()
    {
        QStringList names
                = QDir(applications()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        names.removeAll(QStringLiteral("Kavlo 2.app"));
        return names;
    }

    static void verifyInstalled(const QByteArray &version)
    {
        QCOMPARE(readFile(installation() + "/Contents/Resources/version.txt"), version);
        QVERIFY(QFileInfo(launcherIn(installation())).isExecutable());
        QCOMPARE(QFileInfo(installation() + "/Contents/Frameworks/libqt.so").symLinkTarget(),
                installation() + "/Contents/Frameworks/libqt.so.6");
        const QByteArray recordText = readFile(record());
        QVERIFY2(recordText.contains("<Path>" + QFile::encodeName(launcherIn(installation())) + "</Path>"),
                recordText.constData());
        QVERIFY(recordText.contains("<Version>2.0.0.4</Version>"));
        QVERIFY(readFile(chromeLink())
                        .contains("\"path\": \"" + QFile::encodeName(installation())
                                + "/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm\""));
        QVERIFY(QFileInfo(firefoxLink()).isSymLink());
        QCOMPARE(leftovers(), QStringList{ ".localized" });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_stage.isValid());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("KV2_UPDATER");
        const QString bin = homeDir() + QLatin1String("/fakebin");
        writeFile(bin + "/systemctl", "#!/bin/sh\necho \"$*\" >> \"$HOME/systemctl-calls.txt\"\necho noise\n");
        QFile::setPermissions(bin + "/systemctl", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    }

    void init()
    {
        QDir(applications()).removeRecursively();
        QDir(homeDir() + "/.config").removeRecursively();
        QDir(homeDir() + "/.mozilla").removeRecursively();
        QFile::remove(record());
        QFile::remove(uninstalledNote());
        QFile::remove(homeDir() + "/systemctl-calls.txt");
        Database *db = Database::instance();
        for (const char *key : { "updater.frequency", "updater.day_of_week", "updater.time", "language" })
            db->putSettingsValue(QString::fromLatin1(key), QString());
    }

    void installsIntoAnEmptyHome()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const Run r = install(stage(QStringLiteral("v1"), "v1"));
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(r.out, QByteArray("ok\n"));
        QCOMPARE(r.code, 0);
        verifyInstalled("v1");
        QVERIFY(!QFileInfo::exists(uninstalledNote()));
        QCOMPARE(setting(QStringLiteral("language")), QStringLiteral("sk_SK"));

        // Never configured: daily, at the minute two minutes after the installation.
        QCOMPARE(setting(QStringLiteral("updater.frequency")), QStringLiteral("DAILY"));
        const QDateTime first = before.addSecs(120);
        const QDateTime last = after.addSecs(120);
        const QString time = setting(QStringLiteral("updater.time"));
        QVERIFY2(time == first.toString("HH:mm") || time == last.toString("HH:mm"), qPrintable(time));
        const QString day = setting(QStringLiteral("updater.day_of_week"));
        QVERIFY(day == QString::number(first.date().dayOfWeek()) || day == QString::number(last.date().dayOfWeek()));
        QVERIFY(readFile(timer()).contains("OnCalendar=*-*-* " + time.toUtf8() + ":00\n"));
        QVERIFY(readFile(service()).contains(QFile::encodeName(launcherIn(installation()))));
        QVERIFY(readFile(homeDir() + "/systemctl-calls.txt")
                        .contains("--user enable --now sk.orvena.kavlo2.updater.timer"));
    }

    // The earlier installation uninstalls itself from where it was moved aside; its output stays out of
    // the installer's answer; a configured schedule is written again unchanged.
    void replacesAnEarlierInstallation()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        Database::instance()->putSettingsValue(QStringLiteral("updater.frequency"), QStringLiteral("WEEKLY"));
        Database::instance()->putSettingsValue(QStringLiteral("updater.day_of_week"), QStringLiteral("3"));
        Database::instance()->putSettingsValue(QStringLiteral("updater.time"), QStringLiteral("08:30"));

        const Run r = install(stage(QStringLiteral("v2"), "v2"));
        QCOMPARE(r.out, QByteArray("ok\n"));
        QCOMPARE(r.code, 0);
        // Its output went to the log (standard error of this helper, having no log file), not to the answer.
        QVERIFY(r.err.contains("old uninstaller on stdout"));
        verifyInstalled("v2");

        const QStringList ran = QString::fromUtf8(readFile(uninstalledNote())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(ran.size(), 1);
        QVERIFY2(ran.first().startsWith(installation() + ".")
                        && ran.first().endsWith("/kavlo2.app/Contents/MacOS/kavlo2"),
                qPrintable(ran.first()));
        QCOMPARE(setting(QStringLiteral("updater.frequency")), QStringLiteral("WEEKLY"));
        QCOMPARE(setting(QStringLiteral("updater.day_of_week")), QStringLiteral("3"));
        QCOMPARE(setting(QStringLiteral("updater.time")), QStringLiteral("08:30"));
        QVERIFY(readFile(timer()).contains("OnCalendar=Wed *-*-* 08:30:00\n"));
    }

    void refusesASourceThatIsNoLauncherBundle()
    {
        const QString loose = m_stage.path() + QLatin1String("/loose/kavlo2");
        QDir().mkpath(QFileInfo(loose).path());
        QFile::remove(loose);
        QVERIFY(QFile::copy(helperPath(QStringLiteral("helper_selfinstaller")), loose));
        const Run r = run(loose, { "--install", "--headless" });
        QCOMPARE(r.code, 62);
        QVERIFY2(r.out.startsWith("failed\n") && r.out.contains("is not inside a launcher bundle"), r.out.constData());
        QVERIFY(r.out.contains("Inštalátor nebol spustený z balíka aplikácie Kavlo 2."));
        QVERIFY(!QFileInfo::exists(installation()));
        QVERIFY(!QFileInfo::exists(record()));
    }

    void failedMoveLeavesTheEarlierInstallation()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        QFile::remove(uninstalledNote());

        const Run r = install(stage(QStringLiteral("v2"), "v2"), { "--fail-move" });
        QCOMPARE(r.code, 62);
        QVERIFY2(r.out.startsWith(
                         "failed\nCould not rename temporary directory \"" + QFile::encodeName(installation()) + "."),
                r.out.constData());
        // The earlier installation never left its place: still registered and scheduled, never uninstalled.
        verifyInstalled("v1");
        QVERIFY(QFileInfo::exists(timer()));
        QVERIFY(!QFileInfo::exists(uninstalledNote()));
    }

    // Where the file system cannot swap two folders in one step, the old one goes aside and the new one in,
    // back to back; the old one still uninstalls itself from aside.
    void replacesWhereTheFileSystemCannotSwap()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        const Run r = install(stage(QStringLiteral("v2"), "v2"), { "--no-exchange" });
        QCOMPARE(r.out, QByteArray("ok\n"));
        verifyInstalled("v2");
        const QStringList ran = QString::fromUtf8(readFile(uninstalledNote())).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(ran.size(), 1);
        QVERIFY2(ran.first().startsWith(installation() + "."), qPrintable(ran.first()));
    }

    // An earlier launcher whose uninstall mode removes whatever lies at the installation folder: the new
    // bundle is copied again after it.
    void earlierUninstallerRemovingTheNewBundle()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        const QString old = launcherIn(installation());
        QFile::remove(old);
        writeFile(old, "#!/bin/sh\nrm -rf \"$HOME/Applications/Kavlo 2.app\"\n");
        QVERIFY(QFile::setPermissions(old, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        const Run r = install(stage(QStringLiteral("v2"), "v2"));
        QCOMPARE(r.out, QByteArray("ok\n"));
        verifyInstalled("v2");
    }

    // kill -9 of the installer and whatever it started, at many moments of a replacement: the installation
    // folder always holds a whole bundle, the old or the new, and the next run leaves no copies behind.
    void killedAtAnyMomentLeavesAWholeInstallation()
    {
        const QString v1 = stage(QStringLiteral("v1"), "v1");
        const QString v2 = stage(QStringLiteral("v2"), "v2");
        const QStringList wholeTree = treeOf(v1);
        QCOMPARE(treeOf(v2), wholeTree);
        QCOMPARE(install(v1).code, 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(install(v2).code, 0);
        const qint64 duration = clock.elapsed();
        QCOMPARE(install(v1).code, 0);

        constexpr int moments = 14;
        for (int i = 0; i < moments; ++i) {
            const qint64 delay = duration * i / (moments - 2);
            QProcess installer;
            installer.setChildProcessModifier([] { ::setpgid(0, 0); });
            installer.start(launcherIn(v2), { QStringLiteral("--install"), QStringLiteral("--headless") });
            QVERIFY(installer.waitForStarted());
            QThread::msleep(static_cast<unsigned long>(delay));
            ::kill(-pid_t(installer.processId()), SIGKILL);
            QVERIFY(installer.waitForFinished(20000));

            const QByteArray version = readFile(installation() + "/Contents/Resources/version.txt");
            QVERIFY2(version == "v1" || version == "v2", qPrintable(QStringLiteral("after %1 ms").arg(delay)));
            QCOMPARE(treeOf(installation()), wholeTree);
            QVERIFY(QFileInfo(launcherIn(installation())).isExecutable());
            QCOMPARE(QFileInfo(launcherIn(installation())).size(), QFileInfo(launcherIn(v1)).size());

            const Run next = install(v1);
            QVERIFY2(next.code == 0, next.out.constData());
            verifyInstalled("v1");
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The leftovers of killed runs: with no installation in place, the whole bundle that was aside comes
    // back; copies and removals cut short and empty ones go; what is not known to be ours stays.
    void leftoversOfKilledRunsAreRestoredOrRemoved()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        // Killed between its two renames where the file system cannot swap: the old bundle is aside.
        QVERIFY(QDir().rename(installation(), installation() + ".Aside1"));
        writeFile(installation() + ".Part01/.kavlo2-copying", "");
        writeFile(launcherIn(installation() + ".Part01"), "cut short");
        QVERIFY(QDir().mkdir(installation() + ".Empty1"));
        // A removal cut short: the launcher already gone.
        writeFile(installation() + ".Half01/Contents/Frameworks/libqt.so.6", "half");
        writeFile(installation() + ".Other1/readme.txt", "mine");
        writeFile(installation() + ".notes/readme.txt", "mine");
        QVERIFY(QFile::link(m_stage.path(), installation() + ".Link01"));

        // This run fails to put its own copy in place, after the recovery.
        const Run r = install(stage(QStringLiteral("v2"), "v2"), { "--fail-move" });
        QCOMPARE(r.code, 62);
        QCOMPARE(readFile(installation() + "/Contents/Resources/version.txt"), QByteArray("v1"));
        QVERIFY(QFileInfo(launcherIn(installation())).isExecutable());
        QCOMPARE(leftovers(),
                (QStringList{ ".localized", "Kavlo 2.app.Link01", "Kavlo 2.app.notes", "Kavlo 2.app.Other1" }));
        QVERIFY(QFileInfo::exists(m_stage.path() + "/v1/Kavlo 2.app"));
    }

    void failedRegistrationRestoresTheEarlierInstallation()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        // A folder where the manifest belongs cannot be written over, not even by root.
        QFile::remove(config() + "/manifest-chrome.json");
        QVERIFY(QDir().mkpath(config() + "/manifest-chrome.json"));
        const auto cleanup = qScopeGuard([] { QDir(config() + "/manifest-chrome.json").removeRecursively(); });

        const Run r = install(stage(QStringLiteral("v2"), "v2"));
        QCOMPARE(r.code, 62);
        QVERIFY2(r.out.startsWith("failed\n") && r.out.contains("manifest-chrome.json"), r.out.constData());
        QCOMPARE(readFile(installation() + "/Contents/Resources/version.txt"), QByteArray("v1"));
        QVERIFY(readFile(record()).contains("<Path>" + QFile::encodeName(launcherIn(installation())) + "</Path>"));
        QCOMPARE(leftovers(), QStringList{ ".localized" });
    }

    // A link at the installation folder is replaced, never followed: what it points at stays whole and
    // nothing there is run.
    void neverFollowsALinkAtTheInstallation()
    {
        const QString elsewhere = stage(QStringLiteral("elsewhere"), "elsewhere");
        writeFile(applications() + "/.localized", QByteArray());
        QVERIFY(QFile::link(elsewhere, installation()));

        const Run r = install(stage(QStringLiteral("v1"), "v1"));
        QCOMPARE(r.out, QByteArray("ok\n"));
        QVERIFY(!QFileInfo(installation()).isSymLink());
        verifyInstalled("v1");
        QVERIFY(!QFileInfo::exists(uninstalledNote()));
        QCOMPARE(readFile(elsewhere + "/Contents/Resources/version.txt"), QByteArray("elsewhere"));
        QVERIFY(QFileInfo::exists(launcherIn(elsewhere)));
    }

    void uninstallRemovesEverything()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        const Run r = run(launcherIn(installation()), { "--uninstall", "--headless", "--language", "en" });
        QCOMPARE(r.code, 0);
        QVERIFY(!QFileInfo::exists(installation()));
        QVERIFY(!QFileInfo::exists(record()));
        QVERIFY(!QFileInfo::exists(config() + "/manifest-chrome.json"));
        QVERIFY(!QFileInfo::exists(config() + "/manifest-firefox.json"));
        QVERIFY(!QFileInfo(chromeLink()).isSymLink());
        QVERIFY(!QFileInfo(firefoxLink()).isSymLink());
        QVERIFY(!QFileInfo::exists(timer()));
        QVERIFY(!QFileInfo::exists(service()));
        QCOMPARE(setting(QStringLiteral("language")), QStringLiteral("en_US"));
        // The schedule itself stays in the settings for a later installation.
        QCOMPARE(setting(QStringLiteral("updater.frequency")), QStringLiteral("DAILY"));
    }

    void uninstallButtonRunsTheInstalledUninstaller()
    {
        QCOMPARE(install(stage(QStringLiteral("v1"), "v1")).code, 0);
        const Run r = run(launcherIn(stage(QStringLiteral("v2"), "v2")), { "--uninstaller", "en" });
        QCOMPARE(r.out, QByteArray("ok\n"));
        QCOMPARE(QString::fromUtf8(readFile(uninstalledNote())).trimmed(), launcherIn(installation()));
        QCOMPARE(setting(QStringLiteral("language")), QStringLiteral("en_US"));
        QVERIFY(!QFileInfo::exists(installation()));
        QVERIFY(!QFileInfo::exists(record()));
        QVERIFY(!QFileInfo::exists(timer()));
    }

    void uninstallingNothingSucceeds()
    {
        const Run r = run(launcherIn(stage(QStringLiteral("v1"), "v1")), { "--uninstaller", "en" });
        QCOMPARE(r.out, QByteArray("ok\n"));
        QVERIFY(!QFileInfo::exists(uninstalledNote()));
    }
};

KAVLO_TEST_MAIN(TestInstallerWorker)
#include "tst_installerworker.moc"
