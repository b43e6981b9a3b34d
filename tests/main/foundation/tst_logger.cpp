/*
 * Checks the logger's line format, its newest-first message list, its thread check, and its output
 * to stderr, a log file and stdout. Format, list and thread checks run in this process. The rest
 * start `helper_logger` in a named mode with HOME set to a temporary folder, then read the `Run`
 * it leaves: exit code, process id, stdout and stderr. The tests then look through the log folder
 * under that HOME. `linePattern` is the one line shape that every sink is matched against, with
 * the captures time (1), level letter (2), process id (3) and text (4).
 */
#include "foundation/logger.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace {
// One whole log line: time, level letter with process id, text, file, line and function.
const QRegularExpression linePattern(
        QStringLiteral("^(\\d{2}:\\d{2}:\\d{2}\\.\\d{3}) \\[([DWCFIU])(\\d+)\\] (.*) \\(([^:]*):(\\d+), (.*)\\)$"));

// Result of one helper run; the defaults remain when the helper did not start or did not finish.
struct Run
{
    // -1000 and CrashExit can match no exit that the tests accept, so a run that never ended
    // always fails.
    int exitCode = -1000;
    QProcess::ExitStatus status = QProcess::CrashExit;
    qint64 pid = 0;
    QString out;
    QString err;
};

// Runs the log helper with HOME at `home`; the fatal-box cases may take a while under load.
Run runHelper(const QString &mode, const QString &home)
{
    QProcess helper;
    // Starts from this process's environment and changes only HOME and the sanitizer options.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // The fatal path leaves the application object to the process end on purpose.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    helper.setProcessEnvironment(env);
    Run run;
    helper.start(kavlo::test::helperPath(QStringLiteral("helper_logger")), { mode });
    // If the helper cannot start, the run goes back with its defaults and a zero pid.
    if (!helper.waitForStarted(60000))
        return run;
    run.pid = helper.processId();
    // A helper still running after 300 s is killed, and its partial output is thrown away.
    if (!helper.waitForFinished(300000)) {
        helper.kill();
        helper.waitForFinished();
        return run;
    }
    run.exitCode = helper.exitCode();
    run.status = helper.exitStatus();
    // Output is read only after the helper has ended, so stdout and stderr are complete.
    run.out = QString::fromUtf8(helper.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(helper.readAllStandardError());
    return run;
}

QString logDir(const QString &home)
{
    // The folder the logger writes into under the given HOME; tests either create it first or
    // check that it never appears.
    return home + QStringLiteral("/.orvena/kavlo2/log");
}
} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatMessage_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("tail");
        // Each tail is everything from the closing bracket after the pid to the newline, since
        // time and pid vary.
        QTest::newRow("warning") << "W" << QByteArray("app") << 12 << QByteArray("f()") << "x"
                                 << QStringLiteral("] x (app:12, f())\n");
        // Percent sequences in the text must come out unchanged, not be taken as argument
        // placeholders.
        QTest::newRow("placeholders stay")
                << "D" << QByteArray("/src/a.cpp") << 3 << QByteArray("void g(int)")
                << "GET http://h/a%20b%2Fc %1 %7 %%3"
                << QStringLiteral("] GET http://h/a%20b%2Fc %1 %7 %%3 (/src/a.cpp:3, void g(int))\n");
        QTest::newRow("no context") << "I" << QByteArray() << 0 << QByteArray() << "bare"
                                    << QStringLiteral("] bare (:0, )\n");
        QTest::newRow("utf-8 context") << "C" << QByteArray("súbor.cpp") << 1 << QByteArray("čo()") << "ľ"
                                       << QStringLiteral("] ľ (súbor.cpp:1, čo())\n");
    }

    void formatMessage()
    {
        QFETCH(QString, level);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QByteArray, function);
        QFETCH(QString, msg);
        QFETCH(QString, tail);
        // Null byte arrays become null pointers, so the context has no file or function at all,
        // not empty strings.
        const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                function.isNull() ? nullptr : function.constData(), "default");
        const QString formatted = Logger::formatMessage(level, context, msg);
        QVERIFY(formatted.endsWith(tail));
        // Drops the final newline before the whole line is matched against the shared pattern.
        const auto match = linePattern.match(formatted.chopped(1));
        QVERIFY2(match.hasMatch(), qPrintable(formatted));
        QCOMPARE(match.captured(2), level);
        // The pid field is that of the process that formatted the line, here the test itself.
        QCOMPARE(match.captured(3).toLongLong(), QCoreApplication::applicationPid());
        QVERIFY(QTime::fromString(match.captured(1), Qt::ISODateWithMs).isValid());
    }

    void levelsAndNewestFirst_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("letter");
        QTest::newRow("debug") << int(QtDebugMsg) << "D";
        QTest::newRow("warning") << int(QtWarningMsg) << "W";
        QTest::newRow("info") << int(QtInfoMsg) << "I";
        // A type the logger does not know is written as the letter U.
        QTest::newRow("unknown") << 42 << "U";
    }

    void levelsAndNewestFirst()
    {
        QFETCH(int, type);
        QFETCH(QString, letter);
        const QMessageLogContext context("t.cpp", 1, "t()", "default");
        for (const char *text : { "one", "two", "three" })
            Logger::messageHandler(QtMsgType(type), context, QString::fromLatin1(text));
        const QStringList lines = Logger::getMessages().split(QLatin1Char('\n'));
        // Three lines plus at least the empty piece after the last newline; earlier rows' lines
        // may follow.
        QVERIFY(lines.size() >= 4);
        QStringList texts;
        for (int i = 0; i < 3; ++i) {
            const auto match = linePattern.match(lines.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(match.captured(2), letter);
            texts << match.captured(4);
        }
        // The newest message comes first in the list.
        QCOMPARE(texts, QStringList({ "three", "two", "one" }));
    }

    void isSafeOnOwnThreadOnly()
    {
        QObject here;
        QVERIFY(isSafe(&here));
        // Both an object of the calling thread and a null pointer count as safe.
        QVERIFY(isSafe(nullptr));
        QThread thread;
        QObject there;
        // The thread is never started; only the object's thread affinity changes.
        there.moveToThread(&thread);
        QVERIFY(!isSafe(&there));
    }

    void logFiles_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::newRow("log folder") << true;
        QTest::newRow("no log folder") << false;
    }

    void logFiles()
    {
        QFETCH(bool, withFolder);
        QTemporaryDir home;
        if (withFolder)
            QVERIFY(QDir().mkpath(logDir(home.path())));
        // Widened by a second each way because the file name records time only to the second.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Run run = runHelper(QStringLiteral("files"), home.path());
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(run.exitCode, 0);

        const QStringList stderrLines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expected;
        for (const QString &line : stderrLines) {
            // Only the helper's own messages contain " line"; other stderr output is ignored.
            if (line.contains(QLatin1String(" line")))
                expected << line;
        }
        QCOMPARE(expected.size(), 3);
        // The warning keeps %1 and the encoded %2F in the text and carries the helper's pid.
        QVERIFY(expected.at(1).contains(
                QStringLiteral("[W%1] ").arg(run.pid) + QStringLiteral("second line with %1 and url%2Fpath (")));

        if (!withFolder) {
            // Without a log folder the helper reports neither file, and the logger does not create
            // the folder.
            QVERIFY(run.out.contains(QStringLiteral("log=null\nerr=null\n")));
            QVERIFY(!QDir(logDir(home.path())).exists());
            return;
        }
        const QStringList names = QDir(logDir(home.path())).entryList(QDir::Files);
        // Only the main log file exists.
        QCOMPARE(names.size(), 1); // the error file is made only by its writer
        const auto name = QRegularExpression(QStringLiteral("^(\\d{8}_\\d{6})_(\\d+)\\.txt$")).match(names.first());
        QVERIFY2(name.hasMatch(), qPrintable(names.first()));
        // The name is start time then pid, e.g. 20xxMMdd_hhmmss_1234.txt for pid 1234.
        QCOMPARE(name.captured(2).toLongLong(), run.pid);
        const QDateTime started = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd_hhmmss"));
        // One more second of slack on the lower side, for a start time truncated to the second.
        QVERIFY(started >= before.addSecs(-1) && started <= after);
        const QString logPath = QDir(logDir(home.path())).absoluteFilePath(names.first());
        QVERIFY(run.out.contains(QStringLiteral("log=") + logPath + QLatin1Char('\n')));
        QString errPath = logPath;
        // The error file name is the log name with .txt replaced by .err.txt.
        errPath.replace(QRegularExpression(QStringLiteral("\\.txt$")), QStringLiteral(".err.txt"));
        QVERIFY(run.out.contains(QStringLiteral("err=") + errPath + QLatin1Char('\n')));

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList fileLines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : fileLines)
            QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
        QStringList fileExpected;
        for (const QString &line : fileLines) {
            if (line.contains(QLatin1String(" line")))
                fileExpected << line;
        }
        // The file holds the same three lines as stderr, in the same order.
        QCOMPARE(fileExpected, expected);
    }

    void manyThreads()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(logDir(home.path())));
        const Run run = runHelper(QStringLiteral("threads"), home.path());
        QCOMPARE(run.exitCode, 0);
        const QStringList names = QDir(logDir(home.path())).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        QFile log(QDir(logDir(home.path())).absoluteFilePath(names.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));

        // The same messages are checked in all three sinks: log file, stderr and the list the
        // helper prints to stdout.
        const QList<QPair<QString, QString>> sinks = { { QStringLiteral("file"), QString::fromUtf8(log.readAll()) },
            { QStringLiteral("stderr"), run.err }, { QStringLiteral("list"), run.out } };
        const QRegularExpression text(QStringLiteral("^thread-line t(\\d) n(\\d+) %1 (padding-){4}padding$"));
        for (const auto &[sink, content] : sinks) {
            // A sink must not end in the middle of a line.
            QVERIFY2(content.endsWith(QLatin1Char('\n')), qPrintable(sink));
            QSet<QString> seen;
            for (const QString &line : content.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (!line.contains(QLatin1String("thread-line")))
                    continue;
                const auto match = linePattern.match(line);
                QVERIFY2(match.hasMatch(), qPrintable(sink + QLatin1String(": ") + line));
                // A line cut into or mixed with another thread's line would fail one of these two
                // matches.
                QVERIFY2(text.match(match.captured(4)).hasMatch(), qPrintable(sink + QLatin1String(": ") + line));
                QVERIFY2(!seen.contains(match.captured(4)), qPrintable(sink + QLatin1String(" twice: ") + line));
                seen.insert(match.captured(4));
            }
            // 8 × 400 = 3200 different texts per sink: nothing was lost or written twice.
            QCOMPARE(seen.size(), 8 * 400);
        }
    }

    void loggingDuringStaticDestruction()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(logDir(home.path())));
        const Run run = runHelper(QStringLiteral("static-destruction"), home.path());
        // Logging after main has returned must not crash the helper or change its exit code.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("[D%1] logged during static destruction (").arg(run.pid)),
                qPrintable(run.err));
        // The helper printed this line from the in-memory list, so it also reached the list.
        QVERIFY(run.out.contains(QLatin1String("kept in the list\n")));
        const QStringList names = QDir(logDir(home.path())).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        QFile log(QDir(logDir(home.path())).absoluteFilePath(names.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The same message also reached the log file.
        QVERIFY(log.readAll().contains("] logged during static destruction ("));
    }

    void fatal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("application thread") << QStringLiteral("fatal-main") << QStringLiteral("boom on main %1");
        QTest::newRow("worker thread") << QStringLiteral("fatal-worker") << QStringLiteral("boom on worker");
        QTest::newRow("before the application object")
                << QStringLiteral("fatal-noapp") << QStringLiteral("boom before app");
        QTest::newRow("second critical while the box is up")
                << QStringLiteral("fatal-second") << QStringLiteral("first boom");
        QTest::newRow("second critical while the box of a worker is up")
                << QStringLiteral("fatal-second-from-worker") << QStringLiteral("first boom");
        QTest::newRow("qFatal while the box of a worker is up")
                << QStringLiteral("fatal-qfatal-from-worker") << QStringLiteral("first boom");
    }

    void fatal()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QTemporaryDir home;
        const Run run = runHelper(mode, home.path());
        // The fatal path ends with a normal exit and code 255, not with a crash.
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 255, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("[C%1] %2 (").arg(run.pid).arg(message)), qPrintable(run.err));
        // Exactly one box was shown, and its detail text is the critical message itself.
        QVERIFY2(run.out.contains(QStringLiteral("box title=Chyba\n"
                                                 "box text=Nastala závažná chyba, aplikácia bude ukončená.\n"
                                                 "box info=")
                         + message + QStringLiteral("\nboxes=1\n")),
                qPrintable(run.out));
        // Neither the thread that reported nor a worker got past the fatal message.
        QVERIFY(!run.out.contains(QLatin1String("returned")));
        QVERIFY(!run.out.contains(QLatin1String("worker continued")));
        if (mode == QLatin1String("fatal-noapp"))
            QVERIFY(run.out.contains(QLatin1String("app=Kavlo 2\n")));
        if (mode.startsWith(QLatin1String("fatal-second"))) {
            // Both further messages were reported, and the one box served them all.
            QVERIFY(run.err.contains(QLatin1String("] second from worker (")));
            if (mode == QLatin1String("fatal-second")) {
                // From under the box of its own message the thread is inside the handler already: Qt prints
                // the message bare and returns without the handler.
                QVERIFY(run.err.contains(QLatin1String("second on main\n")));
                QVERIFY(run.out.contains(QLatin1String("main continued\n")));
            } else {
                // Through the handler: it never returns to its caller.
                QVERIFY(run.err.contains(QLatin1String("] second on main (")));
                QVERIFY(!run.out.contains(QLatin1String("main continued")));
            }
        }
        if (mode == QLatin1String("fatal-qfatal-from-worker"))
            QVERIFY(run.err.contains(QStringLiteral("[F%1] fatal on main (").arg(run.pid)));
    }

    void fatalFromWorkerBeforeApplication()
    {
        // No application object yet: the worker makes none, shows no box and ends the process at once.
        QTemporaryDir home;
        const Run run = runHelper(QStringLiteral("fatal-noapp-worker"), home.path());
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 255, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("[C%1] boom on worker before app (").arg(run.pid)),
                qPrintable(run.err));
        // Nothing reaches stdout, so no box and no further output came from the helper.
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    }

    void fatalBoxNeverShown()
    {
        // The application's thread waits for the reporting worker and never gets to show the box.
        QTemporaryDir home;
        const Run run = runHelper(QStringLiteral("fatal-stuck"), home.path());
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 255);
        QVERIFY2(run.err.contains(QStringLiteral("[C%1] boom while main waits (").arg(run.pid)), qPrintable(run.err));
        // The fatal path gives up waiting for the box after 10 s and still ends the process with
        // 255.
        QVERIFY(run.err.contains(QLatin1String("Fatal error box not shown within 10 s")));
        // No box line was printed, and no thread went on after the message.
        QVERIFY(!run.out.contains(QLatin1String("box ")));
        QVERIFY(!run.out.contains(QLatin1String("continued")));
    }
};

KAVLO_TEST_MAIN(TestLogger)
#include "tst_logger.moc"
