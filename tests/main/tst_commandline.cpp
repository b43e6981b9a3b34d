// Runs the real kavlo2 from the staged bundle with a temporary home, one run per row.
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {
const QString Program = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
constexpr int RunTimeoutMs = 60000;
// The settings window keeps the program running until it is closed: such a run is ended this long after its
// start was logged.
constexpr int OpenWindowMs = 2000;
// The exit code noted for a run that was still going after OpenWindowMs.
constexpr int StaysOpen = -3000;

// Where the run finds its screen: the offscreen platform, no platform and no display at all, or no
// platform and a display that nothing answers.
enum class Screen { Offscreen, None, DeadDisplay };
} // namespace
Q_DECLARE_METATYPE(Screen)

namespace {

struct Run
{
    int exitCode = -1000;
    QString out;
    QString err;
};

QString configDir(const QTemporaryDir &home)
{
    return home.filePath(QStringLiteral(".orvena/kavlo2"));
}

// With `staysOpen`, a run still going after OpenWindowMs is killed and noted with the exit code StaysOpen.
Run runProgram(const QTemporaryDir &home, const QStringList &arguments, Screen screen, bool staysOpen = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : { "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                 "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    if (screen == Screen::Offscreen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (screen == Screen::DeadDisplay)
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(Program, arguments);
    Run run;
    if (!process.waitForStarted(RunTimeoutMs))
        return run;
    if (staysOpen) {
        // Once the run has logged its start (however slow the machine), a window mode is given OpenWindowMs
        // to end on its own.
        QByteArray err;
        QElapsedTimer started;
        started.start();
        while (!err.contains("] Starting... ") && process.state() == QProcess::Running
                && started.elapsed() < RunTimeoutMs) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        if (!process.waitForFinished(OpenWindowMs)) {
            process.kill();
            process.waitForFinished();
            run.exitCode = StaysOpen;
            run.out = QString::fromUtf8(process.readAllStandardOutput());
            run.err = QString::fromUtf8(err + process.readAllStandardError());
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(err + process.readAllStandardError());
        return run;
    }
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("<timed out>");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList logLines(const QString &text)
{
    static const QRegularExpression line(
            QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} \[[DWICF]\d+\] .*$)"), QRegularExpression::MultilineOption);
    QStringList lines;
    for (auto it = line.globalMatch(text); it.hasNext();)
        lines.append(it.next().captured(0));
    return lines;
}

// The stored "language" setting; a null string when no row holds one.
QString storedLanguage(const QTemporaryDir &home)
{
    const QString file = QDir(configDir(home)).filePath(QStringLiteral("database.sqlite"));
    if (!QFile::exists(file))
        return QString();
    const QString name = QUuid::createUuid().toString();
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT value FROM settings WHERE key = 'language'")) && query.next())
                value = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value.isEmpty() ? QString() : value;
}

// The launch's log line: the URIs (token and URL passwords masked) and how many application arguments came.
QString launchMessage(const QString &uris, int args)
{
    return QStringLiteral("Launch of %1 with %2 application arguments").arg(uris).arg(args);
}
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void runs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("setup"); // "", "log" (log folder present), "brokenDatabase", "applicationsFile"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outHas");
        QTest::addColumn<QString>("errHas");
        QTest::addColumn<QStringList>("logLacks");
        QTest::addColumn<QString>("language");

        const Screen off = Screen::Offscreen;
        const Screen none = Screen::None;
        const QString no;
        const QStringList nothing;
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("help") << QStringList{ "--help" } << off << no << 0 << "--check-updates" << no << nothing << no;
        row("-h") << QStringList{ "-h" } << off << no << 0 << "[URI...] [--] [ARG...]" << no << nothing << no;
        row("version") << QStringList{ "--version" } << off << no << 0 << "Kavlo 2 2.0.0.4\n" << no << nothing << no;
        row("-v") << QStringList{ "-v" } << off << no << 0 << "Kavlo 2 2.0.0.4\n" << no << nothing << no;
        row("unknown option") << QStringList{ "--bogus" } << off << no << 1 << no << "bogus" << nothing << no;
        row("missing value") << QStringList{ "--language" } << off << no << 1 << no << "language" << nothing << no;
        row("-psn_ is no option") << QStringList{ "-psnx" } << off << no << 1 << no << "Unknown option" << nothing
                                  << no;

        // Launches run on the offscreen platform, where nobody answers a dialog: product-id URLs that name nothing
        // installed end with 63 (the offer is not shown), an argument that is no URL with 62, and nothing
        // reaches the network.
        row("split at --") << QStringList{ "--quiet", "orvena-kavlo2:URI1", "orvena-kavlo2:URI2", "--",
            "--velto2-token", "T" }
                           << off << no << 63 << no
                           << launchMessage(R"(["orvena-kavlo2:URI1","orvena-kavlo2:URI2"])", 2) << nothing << no;
        row("leading -- does not split") << QStringList{ "--quiet", "--", "orvena-kavlo2:a", "orvena-kavlo2:b" } << off
                                         << no << 63 << no
                                         << launchMessage(R"(["orvena-kavlo2:a","orvena-kavlo2:b"])", 0) << nothing
                                         << no;
        row("no URI before --") << QStringList{ "--quiet", "--", "--velto2-token", "T" } << off << no << 62 << no
                                << launchMessage(R"(["--velto2-token","***"])", 0) << nothing << no;
        row("only --") << QStringList{ "--quiet", "--" } << off << no << StaysOpen << no << no << nothing << no;
        row("-- --") << QStringList{ "--", "--", "a" } << off << no << StaysOpen << no << no << nothing << no;
        row("option after URI") << QStringList{ "orvena-kavlo2:URI", "--install" } << off << no << 62 << no
                                << launchMessage(R"(["orvena-kavlo2:URI","--install"])", 0) << nothing << no;
        row("unknown option after URI") << QStringList{ "orvena-kavlo2:URI", "--bogus" } << off << no << 62 << no
                                        << launchMessage(R"(["orvena-kavlo2:URI","--bogus"])", 0) << nothing << no;
        row("-psn_ dropped, still logged")
                << QStringList{ "-psn_0_42", "--quiet", "orvena-kavlo2:a", "--", "b", "-psn_1" } << off << no << 63
                << no << launchMessage(R"(["orvena-kavlo2:a"])", 1) << nothing << no;
        row("toolkit options after -- are application arguments")
                << QStringList{ "orvena-kavlo2:a", "--", "-platformpluginpath", "x", "-platform", "nosuch", "-reverse" }
                << off << no << 63 << no << launchMessage(R"(["orvena-kavlo2:a"])", 5) << nothing << no;
        row("toolkit options before the URI are the toolkit's")
                << QStringList{ "-style", "fusion", "-reverse", "orvena-kavlo2:a" } << off << no << 63 << no
                << launchMessage(R"(["orvena-kavlo2:a"])", 0) << nothing << no;
        row("headless launch") << QStringList{ "--headless", "orvena-kavlo2:URI" } << off << no << 63 << no
                               << launchMessage(R"(["orvena-kavlo2:URI"])", 0) << nothing << no;
        // A file where the Applications folder belongs makes any installation fail at once.
        const QString installFailed = QStringLiteral("There were problems during the installation.");
        row("install wins over uninstall") << QStringList{ "--install", "--uninstall", "--headless" } << off
                                           << "applicationsFile" << 62 << installFailed << no << nothing << no;
        row("headless install needs no display") << QStringList{ "--install", "--headless" } << none
                                                 << "applicationsFile" << 62 << installFailed << no << nothing << no;
        row("headless uninstall of nothing")
                << QStringList{ "--uninstall", "--headless" } << none << no << 0 << no << no << nothing << no;
        // The repository names the loopback's port 9, which refuses at once: a check fails, and nobody on the
        // offscreen platform sees its error box.
        row("update check ignores URIs") << QStringList{ "--check-updates", "URI" } << off << "repository" << 62 << no
                                         << "Process finished 62" << nothing << no;
        // A failed quiet check waits for its retry.
        row("quiet update check") << QStringList{ "--check-updates", "-q" } << off << "repository" << StaysOpen << no
                                  << no << nothing << no;
        row("settings window") << QStringList{} << off << no << StaysOpen << no << no << nothing << no;
        row("language stored") << QStringList{ "--language", "de" } << off << no << StaysOpen << no << no << nothing
                               << "de_DE";
        row("system language stores nothing")
                << QStringList{ "--language", "en", "--system" } << off << no << StaysOpen << no << no << nothing << no;
        row("system registration") << QStringList{ "--register", "--system" } << off << no << 62 << no << no << nothing
                                   << no;
        row("system unregistration") << QStringList{ "--unregister", "--system" } << off << no << 62 << no << no
                                     << nothing << no;
        // Port 9 of the loopback refuses at once.
        row("token and URL password kept out of the log")
                << QStringList{ "--quiet", "https://user:s3cr3t@127.0.0.1:9/a.xml", "--", "--velto2-token", "T0K3N" }
                << off << "log" << 63 << no << launchMessage("[\"https://user:***@127.0.0.1:9/a.xml\"]", 2)
                << QStringList{ "s3cr3t", "T0K3N" } << no;
        row("log file ends with End") << QStringList{ "--version" } << off << "log" << 0 << "Kavlo 2 2.0.0.4" << no
                                      << nothing << no;
        // Help and version never open the database; a stored language choice does.
        row("critical message") << QStringList{ "--language", "de" } << off << "brokenDatabase" << 255 << no
                                << "Database open error" << nothing << no;

        row("no display: version") << QStringList{ "--version" } << none << no << 0 << "Kavlo 2 2.0.0.4\n"
                                   << no << nothing << no;
        row("no display: unknown option")
                << QStringList{ "--bogus" } << none << no << 1 << no << "bogus" << nothing << no;
        row("no display: launch") << QStringList{ "URI" } << none << no << 62 << no << "no display" << nothing << no;
        row("no display: update check") << QStringList{ "--check-updates" } << none << no << 62 << no << "no display"
                                        << nothing << no;
        // A quiet check needs no display: it runs unattended, and a failed one waits for its retry.
        row("no display: quiet update check") << QStringList{ "--check-updates", "--quiet" } << none << "repository"
                                              << StaysOpen << no << no << nothing << no;
        row("no display: settings window") << QStringList{} << none << no << 62 << no << "no display" << nothing << no;
        row("no display: installer window")
                << QStringList{ "--install" } << none << no << 62 << no << "no display" << nothing << no;
        row("no display: uninstaller window")
                << QStringList{ "--uninstall" } << none << no << 62 << no << "no display" << nothing << no;
        row("no display: critical message in --register")
                << QStringList{ "--register", "--language", "de" } << none << "brokenDatabase" << 255 << no
                << "Database open error" << nothing << no;
        const Screen dead = Screen::DeadDisplay;
        row("dead display: version") << QStringList{ "-v" } << dead << no << 0 << "Kavlo 2 2.0.0.4\n"
                                     << no << nothing << no;
        row("dead display: launch") << QStringList{ "URI" } << dead << no << 62 << no << "no display" << nothing << no;
    }

    void runs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Screen, screen);
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, outHas);
        QFETCH(QString, errHas);
        QFETCH(QStringList, logLacks);
        QFETCH(QString, language);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QDir config(configDir(home));
        if (setup == QLatin1String("log"))
            QVERIFY(config.mkpath(QStringLiteral("log")));
        if (setup == QLatin1String("brokenDatabase")) {
            // A file where the configuration folder belongs: the database can be neither opened nor made anew.
            QVERIFY(QDir().mkpath(QFileInfo(config.path()).path()));
            kavlo::test::writeFile(config.path(), "not a folder");
        }
        if (setup == QLatin1String("repository"))
            kavlo::test::writeFile(config.filePath(QStringLiteral("repository.xml")),
                    "<Repository><Url>http://127.0.0.1:9/kavlo2.xml</Url></Repository>");
        if (setup == QLatin1String("applicationsFile")) {
            QFile file(home.filePath(QStringLiteral("Applications")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a folder");
        }

        const Run run = runProgram(home, arguments, screen, exitCode == StaysOpen);
        const QString shown = QStringLiteral("stdout:\n%1\nstderr:\n%2").arg(run.out, run.err);
        QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit %1\n").arg(run.exitCode) + shown));
        QVERIFY2(run.out.contains(outHas), qPrintable(shown));
        QVERIFY2(run.err.contains(errHas), qPrintable(shown));

        const QStringList lines = logLines(run.err);
        // A window still open was ended from outside, before any "End".
        if (exitCode != StaysOpen)
            QVERIFY2(!lines.isEmpty() && lines.last().contains(QLatin1String("] End (")), qPrintable(shown));
        else
            QVERIFY2(!run.err.contains(QLatin1String("not available")), qPrintable(shown));
        if (exitCode != 1 && setup != QLatin1String("brokenDatabase")
                && !run.err.contains(QLatin1String("no display"))) {
            // Every run that got as far as the parser logged its whole command line, "-psn_" arguments too.
            const QStringList starting = lines.filter(QStringLiteral("] Starting... "));
            QCOMPARE(starting.size(), 1);
            if (arguments.contains(QLatin1String("-psn_0_42")))
                QVERIFY(starting.first().contains(QLatin1String(R"("-psn_0_42")")));
        }

        if (setup == QLatin1String("log")) {
            const QDir logDir(config.filePath(QStringLiteral("log")));
            const QStringList files = logDir.entryList({ QStringLiteral("*.txt") }, QDir::Files);
            QStringList logText;
            for (const QString &name : files) {
                QFile file(logDir.filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                logText.append(QString::fromUtf8(file.readAll()));
            }
            const QString all = logText.join(QString());
            const QStringList fileLines = logLines(all);
            QVERIFY2(!fileLines.isEmpty() && fileLines.last().contains(QLatin1String("] End (")), qPrintable(all));
            QVERIFY(all.contains(QLatin1String("] Starting... ")));
            for (const QString &secret : logLacks) {
                QVERIFY2(!all.contains(secret), qPrintable(secret));
                for (const QString &line : lines)
                    QVERIFY2(!line.contains(secret), qPrintable(line));
            }
        } else {
            QVERIFY2(!config.exists(QStringLiteral("log")), "no run creates the log folder");
        }

        QCOMPARE(storedLanguage(home), language);
    }

    // Help and version only print: on a fresh account they leave HOME as empty as they found it (no
    // configuration folder, settings database or Applications folder), with a display or without.
    void printingTouchesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("outHas");
        for (const Screen screen : { Screen::Offscreen, Screen::None }) {
            const char *where = screen == Screen::Offscreen ? "offscreen" : "no display";
            QTest::addRow("%s: --version", where) << QStringList{ "--version" } << screen << "Kavlo 2 2.0.0.4\n";
            QTest::addRow("%s: -v", where) << QStringList{ "-v" } << screen << "Kavlo 2 2.0.0.4\n";
            QTest::addRow("%s: --help", where) << QStringList{ "--help" } << screen << "--check-updates";
            QTest::addRow("%s: -h", where) << QStringList{ "-h" } << screen << "[URI...] [--] [ARG...]";
        }
    }

    void printingTouchesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Screen, screen);
        QFETCH(QString, outHas);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runProgram(home, arguments, screen);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(outHas), qPrintable(run.out));
        const QStringList left
                = QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }

    // A stored language reaches the help of the next start, not of the run that stores it.
    void helpFollowsStoredLanguage()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString german = QStringLiteral("Nach Aktualisierungen der Anwendung Kavlo 2 suchen.");
        const Run storing = runProgram(home, { "--language", "de", "--help" }, Screen::Offscreen);
        QCOMPARE(storing.exitCode, 0);
        QVERIFY2(storing.out.contains(QStringLiteral("Check for updates of the Kavlo 2 application.")),
                qPrintable(storing.out));
        // --help ends the run before any mode: nothing is stored.
        QCOMPARE(storedLanguage(home), QString());

        QCOMPARE(runProgram(home, { "--language", "de" }, Screen::Offscreen, true).exitCode, StaysOpen);
        const Run next = runProgram(home, { "--help" }, Screen::Offscreen);
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(next.out.contains(german), qPrintable(next.out));
    }

    // Registering writes the installation record, the browser manifests and the scheme handler;
    // unregistering removes the record and the handler. Works without any display.
    void registration_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::newRow("offscreen") << Screen::Offscreen;
        QTest::newRow("no display") << Screen::None;
    }

    void registration()
    {
        QFETCH(Screen, screen);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QDir config(configDir(home));

        // The scheme handler's lines join a foreign one in mimeapps.list and leave it there.
        const QString mimeApps = home.filePath(QStringLiteral(".config/mimeapps.list"));
        const QString entry = home.filePath(QStringLiteral(".local/share/applications/sk.orvena.kavlo2.desktop"));
        const QByteArray foreign = "[Default Applications]\nx-scheme-handler/https=firefox.desktop\n";
        kavlo::test::writeFile(mimeApps, foreign);

        Run run = runProgram(home, { QStringLiteral("--register") }, screen);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        for (const char *file : { "installation.xml", "manifest-chrome.json", "manifest-firefox.json" })
            QVERIFY2(config.exists(QString::fromLatin1(file)), file);
        QVERIFY(logLines(run.err).last().contains(QLatin1String("] End (")));
        QCOMPARE(kavlo::test::readFile(mimeApps),
                foreign
                        + "x-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop\n"
                          "x-scheme-handler/orvena-kavlo2s=sk.orvena.kavlo2.desktop\n"
                          "x-scheme-handler/orvena-kavlo2f=sk.orvena.kavlo2.desktop\n");
        QVERIFY(kavlo::test::readFile(entry).contains(
                "\nExec=\"" KAVLO_BUNDLE_DIR "/Contents/MacOS/kavlo2Outer\" --open-url %u\n"));

        run = runProgram(home, { QStringLiteral("--unregister") }, screen);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(!config.exists(QStringLiteral("installation.xml")));
        QVERIFY(logLines(run.err).last().contains(QLatin1String("] End (")));
        QCOMPARE(kavlo::test::readFile(mimeApps), foreign);
        QVERIFY(!QFileInfo::exists(entry));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
