// The real kavlo2 in its installer modes without a window: --install --headless from a staged bundle and
// --uninstall --headless, their exit codes and the exact bytes on standard output that a self-update reads.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavlo::test;

namespace {
// The launcher from the build; every test copies or runs this one binary.
const QString Built = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
// Launcher path inside any bundle, joined to a staged bundle or to the installation to reach the
// launcher there.
const QString LauncherInBundle = QStringLiteral("Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
// Two minutes per child; after that run() kills it and reports exit code -1000.
constexpr int RunTimeoutMs = 120000;
// User and group id shared by handOver's chown and by setpriv, so the unprivileged launcher runs
// as the owner of the home.
constexpr uint Nobody = 65534;

// Expected opening of a Slovak install failure, up to the developer part's heading; each test
// appends the particular reason.
const QString InstallFailedSk = QStringLiteral(
        "Pri inštalácii sa vyskytli problémy. Vyriešte ich a spustite inštaláciu znova.\n\n\nPopis chyby:\n");
const QString InstallFailedEn = QStringLiteral(
        "There were problems during the installation. Resolve them and run the installation again.\n\n\n"
        "Error description:\n");
// For uninstall failures only this prefix is checked, since the reason after it comes from a file
// error.
const QString UninstallFailedSk = QStringLiteral(
        "Pri odinštalácii sa vyskytli problémy. Vyriešte ich a spustite odinštaláciu znova.\n\n\nPopis chyby:\n");

struct Run
{
    // -1000 marks a timeout and -2000 (set in run) a crash, so neither can be mistaken for a real
    // exit code such as 0 or 62.
    int exitCode = -1000;
    QByteArray out;
    QByteArray err;
};

// A home of its own per run: a fake systemctl on the PATH notes the scheduler's calls, no display at all.
class Home
{
public:
    // The fake systemctl appends its arguments to systemctl-calls.txt in HOME; it is made
    // executable by others too, because the unprivileged runs execute it as another user.
    Home()
    {
        const QString bin = path() + QLatin1String("/fakebin");
        writeFile(bin + "/systemctl", "#!/bin/sh\necho \"$*\" >> \"$HOME/systemctl-calls.txt\"\n");
        QFile::setPermissions(bin + "/systemctl",
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    QString path() const { return m_dir.path(); }
    // Where the launcher's settings database and installation.xml are looked for in this home.
    QString config() const { return path() + QLatin1String("/.orvena/kavlo2"); }
    QString applications() const { return path() + QLatin1String("/Applications"); }
    // The path where the tests expect the installer to put the installed bundle.
    QString installation() const { return applications() + QLatin1String("/Kavlo 2.app"); }

    // Runs program with HOME set to this home, waits up to RunTimeoutMs and returns exit code and
    // both outputs. With a prefix, its first element is started with the rest, the program and the
    // arguments after it, as in setpriv --reuid=... kavlo2 --install --headless.
    Run run(const QString &program, const QStringList &arguments, const QString &lang,
            const QStringList &prefix = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path());
        // LC_ALL and LC_MESSAGES would override LANG, so they go, leaving LANG alone to set the
        // system language; the display variables go so no display can be reached.
        for (const char *name : { "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                     "XDG_CONFIG_HOME", "KV2_UPDATER" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), lang);
        // fakebin comes first, so the fake systemctl shadows any real one.
        env.insert(QStringLiteral("PATH"), path() + QLatin1String("/fakebin:") + env.value(QStringLiteral("PATH")));
        QProcess process;
        process.setProcessEnvironment(env);
        if (prefix.isEmpty())
            process.start(program, arguments);
        else
            process.start(prefix.first(), prefix.mid(1) + QStringList{ program } + arguments);
        Run run;
        // On timeout the process is killed and the default Run comes back: exitCode -1000 and
        // empty output.
        if (!process.waitForFinished(RunTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    // The stored "language" setting; a null string when none is stored.
    QString language() const { return setting(QStringLiteral("language")); }

    // Creates the config folder and the settings table when absent; INSERT OR REPLACE keeps one
    // row per key.
    void storeLanguage(const QString &value) const
    {
        QVERIFY(QDir().mkpath(config()));
        withDatabase([&](QSqlDatabase &db) {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS settings (key TEXT NOT NULL UNIQUE, value TEXT, PRIMARY KEY(key))")));
            QVERIFY(query.prepare(
                    QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('language', ?)")));
            query.addBindValue(value);
            QVERIFY(query.exec());
        });
    }

    // Gives the whole home to the unprivileged user that runs the launcher.
    void handOver() const
    {
        QProcess chown;
        // Recursive, so files written before the hand-over, such as a stored database or an old
        // installation, also belong to the unprivileged user.
        chown.start(QStringLiteral("chown"), { QStringLiteral("-R"), QStringLiteral("%1:%1").arg(Nobody), path() });
        QVERIFY(chown.waitForFinished());
        QCOMPARE(chown.exitCode(), 0);
        // Leaves the home itself at mode 0705.
        QVERIFY(QFile::setPermissions(path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                        | QFileDevice::ExeOther));
    }

private:
    // Returns a null string without opening anything when no database file exists, so reading a
    // setting never creates the file.
    QString setting(const QString &key) const
    {
        QString value;
        if (!QFile::exists(config() + "/database.sqlite"))
            return value;
        withDatabase([&](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
            query.addBindValue(key);
            if (query.exec() && query.next())
                value = query.value(0).toString();
        });
        // An empty stored value is reported as none too.
        return value.isEmpty() ? QString() : value;
    }

    // Each call gets a fresh connection name from a UUID so calls never clash; the handle lives in
    // an inner scope because removeDatabase needs every handle to the connection gone first.
    template <typename F> void withDatabase(F use) const
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(config() + "/database.sqlite");
            // A failing QVERIFY here returns only from this helper, not from the test slot.
            QVERIFY(db.open());
            use(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir m_dir;
};

// Permission bits of path itself (lstat does not follow a final symlink) with the file type masked
// off; a failed lstat leaves the zeroed struct and gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// A staged outer bundle around a copy of the built launcher, as a self-update unpacks it.
QString stageBundle(const QString &under)
{
    const QString bundle = under + QLatin1String("/Kavlo 2.app");
    writeFile(bundle + "/Contents/MacOS/kavlo2Outer", "outer");
    writeFile(bundle + "/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm", "host");
    const QString launcher = bundle + QLatin1Char('/') + LauncherInBundle;
    QDir().mkpath(QFileInfo(launcher).path());
    // qFatal, since a QVERIFY here would return only from this helper and no test can run without
    // a staged launcher.
    if (!QFile::copy(Built, launcher))
        qFatal("cannot stage the launcher");
    return bundle;
}

// The headless result: the text for the user, one NUL, the developer message; UTF-8, nothing more.
void verifyResult(const QByteArray &out, const QString &text, const QString &devMessage)
{
    const QByteArray expected = text.toUtf8() + '\0' + devMessage.toUtf8();
    // On mismatch the output is percent-encoded, keeping spaces, slashes, colons and quotes
    // readable, so the NUL and non-ASCII letters show in the failure message.
    QVERIFY2(out == expected, out.toPercentEncoding(" /:\"").constData());
}
} // namespace

class TestHeadlessInstaller : public QObject
{
    Q_OBJECT

private:
    // Holds the bundle staged once in initTestCase and shared by the slots; each slot makes its
    // own Home.
    QTemporaryDir m_stage;
    QString m_bundle;

private slots:
    void initTestCase()
    {
        QVERIFY(m_stage.isValid());
        // Mode 0705 lets other users pass through the stage folder, which the unprivileged run of
        // m_bundle in failuresWithoutPrivileges needs.
        QVERIFY(QFile::setPermissions(m_stage.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                        | QFileDevice::ExeOther));
        m_bundle = stageBundle(m_stage.path());
    }

    // Installs without a display and without the consent box; the stored language stays as the user left it
    // (a self-update must not turn German or "follow the system" into the installer's language). The installed
    // copy then uninstalls itself headless.
    void installsAndUninstalls_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lang");
        // Each row pairs a stored language with a different LANG, so an installer that stored its
        // own language would change the value read back.
        QTest::newRow("German kept") << QStringLiteral("de_DE") << QStringLiteral("sk_SK.UTF-8");
        QTest::newRow("system language kept") << QString() << QStringLiteral("sk_SK.UTF-8");
        QTest::newRow("Slovak kept") << QStringLiteral("sk_SK") << QStringLiteral("en_US.UTF-8");
    }

    void installsAndUninstalls()
    {
        QFETCH(QString, stored);
        QFETCH(QString, lang);
        const Home home;
        // For the system-language row nothing is stored, so no database exists before the install.
        if (!stored.isEmpty())
            home.storeLanguage(stored);

        const Run installed = home.run(m_bundle + QLatin1Char('/') + LauncherInBundle,
                { QStringLiteral("--install"), QStringLiteral("--headless") }, lang);
        QVERIFY2(installed.exitCode == 0, installed.err.constData());
        // Success prints nothing on standard output; only a failure writes the text, NUL and
        // developer message.
        QCOMPARE(installed.out, QByteArray());
        const QString launcher = home.installation() + QLatin1Char('/') + LauncherInBundle;
        QVERIFY(QFileInfo(launcher).isExecutable());
        // installation.xml in the config folder must name the installed launcher's path.
        QVERIFY(readFile(home.config() + "/installation.xml").contains(QFile::encodeName(launcher)));
        QCOMPARE(home.language(), stored);

        // The installed copy, not the staged one, runs the uninstall.
        const Run removed = home.run(launcher, { QStringLiteral("--uninstall"), QStringLiteral("--headless") }, lang);
        QVERIFY2(removed.exitCode == 0, removed.err.constData());
        QCOMPARE(removed.out, QByteArray());
        QVERIFY(!QFileInfo::exists(home.installation()));
        QVERIFY(!QFileInfo::exists(home.config() + "/installation.xml"));
        QCOMPARE(home.language(), stored);
    }

    // A launcher outside any bundle cannot install itself: the error text in the installer's language (Slovak
    // only for a Slovak choice or system), a NUL and the developer message, exit code 62.
    void failureOutsideABundle_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        const QString sk = InstallFailedSk + QStringLiteral("Inštalátor nebol spustený z balíka aplikácie Kavlo 2.");
        const QString en = InstallFailedEn
                + QStringLiteral("The installer was not started from the Kavlo 2 application bundle.");
        QTest::newRow("stored Slovak") << QStringLiteral("sk_SK") << QStringLiteral("en_US.UTF-8") << sk;
        // Stored German gives English even under a Slovak LANG: the stored choice wins, and Slovak
        // text comes only from Slovak.
        QTest::newRow("stored German") << QStringLiteral("de_DE") << QStringLiteral("sk_SK.UTF-8") << en;
        QTest::newRow("Slovak system") << QString() << QStringLiteral("sk_SK.UTF-8") << sk;
        QTest::newRow("English system") << QString() << QStringLiteral("en_US.UTF-8") << en;
    }

    void failureOutsideABundle()
    {
        QFETCH(QString, stored);
        QFETCH(QString, lang);
        QFETCH(QString, text);
        const Home home;
        if (!stored.isEmpty())
            home.storeLanguage(stored);
        QTemporaryDir loose;
        QVERIFY(loose.isValid());
        // A bare copy of the launcher in a temporary folder, with no bundle folders around it.
        const QString program = loose.path() + QLatin1String("/kavlo2");
        QVERIFY(QFile::copy(Built, program));

        const Run run = home.run(program, { QStringLiteral("--install"), QStringLiteral("--headless") }, lang);
        QCOMPARE(run.exitCode, 62);
        const QString running = QFileInfo(program).canonicalFilePath();
        // Five levels up from the copy's folder, the depth of
        // Contents/Applications/kavlo2.app/Contents/MacOS inside a bundle, cleaned the way the
        // expected message names it.
        const QString source = QDir::cleanPath(QFileInfo(program).path() + QLatin1String("/../../../../.."));
        verifyResult(run.out, text,
                QStringLiteral("The running launcher \"%1\" is not inside a launcher bundle at \"%2\"")
                        .arg(running, source));
        QVERIFY(!QFileInfo::exists(home.installation()));
        QCOMPARE(home.language(), stored);
    }

    // A read-only source bundle (a read-only medium, or an update archive whose folders are 0555) installs
    // without root's privileges, also over an earlier read-only installation, which then uninstalls.
    void readOnlySourceInstallsWithoutPrivileges()
    {
        if (::geteuid() != 0)
            QSKIP("dropping privileges with setpriv needs root");
        // setpriv switches to uid and gid Nobody and clears the supplementary groups before
        // executing the launcher.
        const QStringList asNobody{ QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Nobody),
            QStringLiteral("--regid=%1").arg(Nobody), QStringLiteral("--clear-groups") };
        const Home home;
        home.handOver();
        QTemporaryDir stage;
        QVERIFY(QFile::setPermissions(stage.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                        | QFileDevice::ExeOther));
        const QString bundle = stageBundle(stage.path());
        // chmod -R a-w makes every folder and file of the staged bundle read-only.
        QCOMPARE(
                QProcess::execute(QStringLiteral("chmod"), { QStringLiteral("-R"), QStringLiteral("a-w"), bundle }), 0);
        const QString launcher = home.installation() + QLatin1Char('/') + LauncherInBundle;

        // The second round installs over the read-only copy left by the first.
        for (int round = 0; round < 2; ++round) {
            const Run install = home.run(bundle + QLatin1Char('/') + LauncherInBundle,
                    { QStringLiteral("--install"), QStringLiteral("--headless") }, QStringLiteral("en_US.UTF-8"),
                    asNobody);
            QVERIFY2(install.exitCode == 0, (install.out + install.err).constData());
            QVERIFY(QFileInfo(launcher).isExecutable());
            // The copy has the source's modes: read-only folders, all the way up.
            QCOMPARE(modeOf(home.installation()), mode_t(0555));
            QCOMPARE(modeOf(home.installation() + QLatin1String("/Contents/Applications")), mode_t(0555));
            QCOMPARE(modeOf(launcher), modeOf(bundle + QLatin1Char('/') + LauncherInBundle));
            // Applications must hold exactly these two entries, so no temporary or replaced copy
            // is left beside the installation.
            QCOMPARE(QDir(home.applications()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                    (QStringList{ QStringLiteral(".localized"), QStringLiteral("Kavlo 2.app") }));
        }

        const Run removed = home.run(launcher, { QStringLiteral("--uninstall"), QStringLiteral("--headless") },
                QStringLiteral("en_US.UTF-8"), asNobody);
        QVERIFY2(removed.exitCode == 0, (removed.out + removed.err).constData());
        QVERIFY(!QFileInfo::exists(home.installation()));
    }

    // Failures without root's privileges: an Applications folder the user cannot write.
    void failuresWithoutPrivileges()
    {
        if (::geteuid() != 0)
            QSKIP("dropping privileges with setpriv needs root");
        const QStringList asNobody{ QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Nobody),
            QStringLiteral("--regid=%1").arg(Nobody), QStringLiteral("--clear-groups") };
        const Home home;
        // Slovak is stored, so the failure texts are Slovak although LANG is English.
        home.storeLanguage(QStringLiteral("sk_SK"));
        // An earlier installation with a file in it, which the uninstall below will try to remove.
        writeFile(home.installation() + "/Contents/Resources/version.txt", "old");
        home.handOver();
        // QVERIFY inside storeLanguage and handOver returns only from those helpers, so their
        // failures are caught here before the test goes on.
        if (QTest::currentTestFailed())
            return;
        // Applications becomes mode 0500 for its new owner: it can be listed and entered, but
        // nothing can be created or removed in it.
        QVERIFY(QFile::setPermissions(home.applications(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        // No temporary copy can be made: the failure has no user message, so the developer message stands
        // on both sides of the NUL.
        const Run install = home.run(m_bundle + QLatin1Char('/') + LauncherInBundle,
                { QStringLiteral("--install"), QStringLiteral("--headless") }, QStringLiteral("en_US.UTF-8"), asNobody);
        QVERIFY2(install.exitCode == 62, install.err.constData());
        const int nul = install.out.indexOf('\0');
        // The NUL must exist and not be the first byte; indexOf gives -1 without one.
        QVERIFY2(nul > 0, install.out.constData());
        // The developer message is taken from the output because it carries the system's reason;
        // only its start is fixed.
        const QString devMessage = QString::fromUtf8(install.out.mid(nul + 1));
        QVERIFY2(devMessage.startsWith(QLatin1String("Could not create temporary directory: ")),
                install.out.constData());
        // With no user message of its own, the Slovak heading is followed by the developer message
        // itself.
        verifyResult(install.out, InstallFailedSk + devMessage, devMessage);

        // The installation cannot be removed: the file error's text for the user, then its developer message.
        const Run uninstall = home.run(m_bundle + QLatin1Char('/') + LauncherInBundle,
                { QStringLiteral("--uninstall"), QStringLiteral("--headless") }, QStringLiteral("en_US.UTF-8"),
                asNobody);
        QVERIFY2(uninstall.exitCode == 62, uninstall.err.constData());
        // Exactly one NUL, so the split gives two parts.
        const QList<QByteArray> parts = uninstall.out.split('\0');
        QCOMPARE(parts.size(), 2);
        QVERIFY2(parts.at(0).startsWith(UninstallFailedSk.toUtf8()), parts.at(0).constData());
        // Something must follow the heading: the file error's text for the user.
        QVERIFY(parts.at(0).size() > UninstallFailedSk.toUtf8().size());
        QVERIFY2(parts.at(1).contains("Kavlo 2.app"), parts.at(1).constData());
        QVERIFY(!parts.at(1).endsWith('\n'));
        // The installation is still there after the failed uninstall.
        QVERIFY(QFileInfo::exists(home.installation()));
    }
};

KAVLO_TEST_MAIN(TestHeadlessInstaller)
#include "tst_headlessinstaller.moc"
