#include "foundation/logger.h"
#include "launch/launchcontroller.h"
#include "launch/processlauncher.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kavlo::test::readFile;
using kavlo::test::writeFile;

namespace {

// Points one of this process's standard channels at a file while it lives, so that what a child inherits
// and what the launcher copies to its own standard error can be read back.
class ChannelRedirect
{
public:
    ChannelRedirect(int fd, const QString &path, int flags) : m_fd(fd), m_saved(::dup(fd))
    {
        std::fflush(nullptr);
        const int file = ::open(QFile::encodeName(path).constData(), flags, 0600);
        if (m_saved < 0 || file < 0 || ::dup2(file, fd) < 0)
            qFatal("cannot redirect descriptor %d to %s", fd, qPrintable(path));
        ::close(file);
    }
    ~ChannelRedirect()
    {
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }
    ChannelRedirect(const ChannelRedirect &) = delete;
    ChannelRedirect &operator=(const ChannelRedirect &) = delete;

private:
    int m_fd;
    int m_saved;
};

// What one launch reported, and what reached this process's standard output and error meanwhile.
struct Outcome
{
    int started = 0;
    int finished = 0;
    KavloExitCode code = KavloExitCode::Interrupted;
    int appExitCode = -1;
    QString devMessage;
    QString title;
    UserMessage userMessage;
    QByteArray ownOutput;
    QByteArray ownError;
};

QString application()
{
    return kavlo::test::helperPath(u"helper_application"_s);
}

// The test's own environment with the helper's instructions added: the sanitizers' options travel on.
QProcessEnvironment environment(const QMap<QString, QString> &variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

QJsonObject readRecord(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

class TestProcessLauncher : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Launches and waits for the end with this process's standard channels redirected: standard input
    // from `input`, standard output and error into files. Nothing is checked while they are redirected, so
    // that a failure's report reaches the test log.
    Outcome run(const QString &program, const QStringList &args, const QProcessEnvironment &env,
            const QString &workingDir = QString(), const QByteArray &input = QByteArray())
    {
        writeFile(path(u"stdin"_s), input);
        Outcome outcome;
        {
            ChannelRedirect in(STDIN_FILENO, path(u"stdin"_s), O_RDONLY);
            ChannelRedirect out(STDOUT_FILENO, path(u"stdout"_s), O_WRONLY | O_CREAT | O_TRUNC);
            ChannelRedirect err(STDERR_FILENO, path(u"stderr"_s), O_WRONLY | O_CREAT | O_TRUNC);

            ProcessLauncher launcher(workingDir.isNull() ? m_dir->path() : workingDir, program, args, env);
            connect(&launcher, &ProcessLauncher::started, this, [&] { ++outcome.started; });
            connect(&launcher, &ProcessLauncher::finished, this,
                    [&](KavloExitCode code, int appExitCode, const QString &devMessage, const QString &title,
                            const UserMessage &userMessage) {
                        ++outcome.finished;
                        outcome.code = code;
                        outcome.appExitCode = appExitCode;
                        outcome.devMessage = devMessage;
                        outcome.title = title;
                        outcome.userMessage = userMessage;
                    });
            QSignalSpy finished(&launcher, &ProcessLauncher::finished);
            launcher.launch();
            finished.wait(60000);
            // Whatever Qt still reports about the ended process comes now; no second end may follow.
            QTest::qWait(50);
        }
        outcome.ownOutput = readFile(path(u"stdout"_s));
        outcome.ownError = readFile(path(u"stderr"_s));
        return outcome;
    }

private slots:
    void initTestCase() { LaunchController::registerMetaTypes(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        Logger::errFile = nullptr;
    }

    void cleanup()
    {
        delete Logger::errFile;
        Logger::errFile = nullptr;
    }

    void normalExitPassesTheCodeOn_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("zero") << 0;
        QTest::newRow("three") << 3;
        QTest::newRow("255") << 255;
    }

    void normalExitPassesTheCodeOn()
    {
        QFETCH(int, exitCode);
        const Outcome outcome
                = run(application(), {}, environment({ { u"KAVLO_TESTAPP_EXIT"_s, QString::number(exitCode) } }));
        QCOMPARE(outcome.started, 1);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.code, KavloExitCode::Success);
        QCOMPARE(outcome.appExitCode, exitCode);
        QCOMPARE(outcome.devMessage, u"The process terminated successfully"_s);
        QVERIFY(outcome.title.isEmpty());
        QVERIFY(outcome.userMessage.isEmpty());
    }

    // Qt reports a crash both as an error and as an end: one result only.
    void crashGivesOneResult()
    {
        const Outcome outcome = run(application(), {}, environment({ { u"KAVLO_TESTAPP_CRASH"_s, u"1"_s } }));
        QCOMPARE(outcome.started, 1);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.code, KavloExitCode::ApplicationCrashed);
        QCOMPARE(outcome.appExitCode, 0);
        QCOMPARE(outcome.devMessage, u"The process terminated unexpectedly"_s);
        QVERIFY(outcome.title.isEmpty());
        QVERIFY(outcome.userMessage.isEmpty());
    }

    void failedStartNamesProgramAndArguments_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("workingDir"); // empty: the test's folder
        QTest::newRow("missing program") << u"missing/app"_s << QStringList{ u"-a"_s, u"b c"_s } << QString();
        // The message ends with a blank when there are no arguments.
        QTest::newRow("missing program, no arguments") << u"missing/app"_s << QStringList() << QString();
        QTest::newRow("not executable") << u"plain.txt"_s << QStringList{ u"x"_s } << QString();
        QTest::newRow("missing working folder") << QString() << QStringList{ u"x"_s } << u"missing-folder"_s;
    }

    void failedStartNamesProgramAndArguments()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, workingDir);
        // Even root cannot run a file that no one may execute.
        writeFile(path(u"plain.txt"_s), "#!/bin/sh\nexit 0\n");
        const QString absoluteProgram = program.isEmpty() ? application() : path(program);
        const QString absoluteDir = path(workingDir);

        const Outcome outcome = run(absoluteProgram, args, environment({}), absoluteDir);
        QCOMPARE(outcome.started, 0);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.code, KavloExitCode::UnknownError);
        QCOMPARE(outcome.appExitCode, 0);
        const QString tail = u" "_s + absoluteProgram + u" "_s + args.join(u' ');
        QVERIFY2(outcome.devMessage.endsWith(tail), qPrintable(outcome.devMessage));
        // The process object's own error text comes first.
        QVERIFY2(!outcome.devMessage.chopped(tail.size()).trimmed().isEmpty(), qPrintable(outcome.devMessage));
        QVERIFY(outcome.userMessage.isEmpty());
    }

    // Installed paths hold blanks, and arguments come from descriptors and pages: nothing passes a shell.
    void programArgumentsFolderAndEnvironmentAreTakenAsGiven()
    {
        const QString folder = path(u"Program Files/my app"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + u"/the application"_s;
        QVERIFY(QFile::link(application(), program));
        const QString workingDir = path(u"working folder 'x'"_s);
        QVERIFY(QDir().mkpath(workingDir));

        const QStringList args{ u"plain"_s, u"with blank"_s, QString(), u"$(touch injected)"_s, u"a;b|c&&d"_s,
            u"'quoted' \"twice\""_s, u"*"_s, u"ľščťž"_s };
        // The given environment replaces the launcher's own.
        qputenv("KAVLO_TEST_LAUNCHER_ONLY", "not passed on");
        QProcessEnvironment env;
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString &name : { u"ASAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s, u"LSAN_OPTIONS"_s }) {
            if (own.contains(name))
                env.insert(name, own.value(name));
        }
        env.insert(u"KAVLO_TESTAPP_RECORD"_s, path(u"record.json"_s));
        env.insert(u"KV2_PATH"_s, u"/opt/some path/${not expanded}"_s);
        env.insert(u"EMPTY"_s, QString());

        const Outcome outcome = run(program, args, env, workingDir);
        qunsetenv("KAVLO_TEST_LAUNCHER_ONLY");
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.code, KavloExitCode::Success);
        QCOMPARE(outcome.appExitCode, 0);

        const QJsonObject record = readRecord(path(u"record.json"_s));
        QCOMPARE(record.value(u"program"_s).toString(), program);
        QCOMPARE(record.value(u"arguments"_s).toArray().toVariantList(), QVariant(args).toList());
        QCOMPARE(record.value(u"workingDir"_s).toString(), workingDir);
        QVariantMap expectedEnv;
        for (const QString &name : env.keys())
            expectedEnv.insert(name, env.value(name));
        QCOMPARE(record.value(u"environment"_s).toObject().toVariantMap(), expectedEnv);
        QVERIFY(!QFile::exists(workingDir + u"/injected"_s));
        QVERIFY(!QFile::exists(m_dir->path() + u"/injected"_s));
    }

    // Standard input and output are the launcher's: the host reads the application's first byte there.
    void sharesStandardInputAndOutput()
    {
        const Outcome outcome = run(application(), {},
                environment({ { u"KAVLO_TESTAPP_STDOUT"_s, u"ready\n"_s }, { u"KAVLO_TESTAPP_ECHO_STDIN"_s, u"1"_s } }),
                QString(), "from the page\n");
        QCOMPARE(outcome.code, KavloExitCode::Success);
        QCOMPARE(outcome.ownOutput, QByteArray("ready\nfrom the page\n"));
        QCOMPARE(outcome.ownError, QByteArray());
    }

    void standardError_data()
    {
        QTest::addColumn<QString>("errFile"); // below the test folder; empty: file logging off
        QTest::addColumn<bool>("logged"); // the error log receives the child's standard error
        QTest::addColumn<int>("bytes"); // written after a short text
        QTest::newRow("logging on") << u"log/run.err.txt"_s << true << 0;
        QTest::newRow("logging off") << QString() << false << 0;
        QTest::newRow("error log cannot be opened") << u"missing/run.err.txt"_s << false << 0;
        // More than any pipe holds: the child must never wait for a reader.
        QTest::newRow("logging on, megabytes") << u"log/run.err.txt"_s << true << 6 * 1024 * 1024;
        QTest::newRow("logging off, megabytes") << QString() << false << 6 * 1024 * 1024;
        QTest::newRow("error log cannot be opened, megabytes") << u"missing/run.err.txt"_s << false << 6 * 1024 * 1024;
    }

    void standardError()
    {
        QFETCH(QString, errFile);
        QFETCH(bool, logged);
        QFETCH(int, bytes);
        QVERIFY(QDir().mkpath(path(u"log"_s)));
        const QString errPath = errFile.isEmpty() ? QString() : path(errFile);
        if (!errPath.isEmpty())
            Logger::errFile = new QFile(errPath);

        const Outcome outcome = run(application(), {},
                environment({ { u"KAVLO_TESTAPP_STDOUT"_s, u"out\n"_s },
                        { u"KAVLO_TESTAPP_STDERR"_s, u"line 1\nline 2\n"_s },
                        { u"KAVLO_TESTAPP_STDERR_BYTES"_s, QString::number(bytes) },
                        { u"KAVLO_TESTAPP_EXIT"_s, u"4"_s } }));
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.code, KavloExitCode::Success);
        QCOMPARE(outcome.appExitCode, 4);

        QByteArray expected = "line 1\nline 2\n";
        const QByteArray line = QByteArray(63, 'e') + '\n';
        for (int left = bytes; left > 0; left -= line.size())
            expected += line.left(left);
        // As they are, in order, whole.
        QCOMPARE(outcome.ownError.size(), expected.size());
        QVERIFY(outcome.ownError == expected);
        QCOMPARE(outcome.ownOutput, QByteArray("out\n"));
        if (logged) {
            const QByteArray log = readFile(errPath);
            QCOMPARE(log.size(), expected.size());
            QVERIFY(log == expected);
            // Applications write what they like there: only the user may read it.
            struct stat status;
            QCOMPARE(::stat(QFile::encodeName(errPath).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0600));
        } else {
            QCOMPARE(QDir(path(u"log"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            QVERIFY(!QFile::exists(path(u"missing"_s)));
        }
    }

    // A run that launches again appends to its error log.
    void errorLogIsAppendedTo()
    {
        const QString errPath = path(u"run.err.txt"_s);
        writeFile(errPath, "earlier\n");
        Logger::errFile = new QFile(errPath);
        const Outcome first = run(application(), {}, environment({ { u"KAVLO_TESTAPP_STDERR"_s, u"first\n"_s } }));
        QCOMPARE(first.code, KavloExitCode::Success);
        const Outcome second = run(application(), {}, environment({ { u"KAVLO_TESTAPP_STDERR"_s, u"second\n"_s } }));
        QCOMPARE(second.code, KavloExitCode::Success);
        QCOMPARE(readFile(errPath), QByteArray("earlier\nfirst\nsecond\n"));
        QCOMPARE(second.ownError, QByteArray("second\n"));
    }
};

KAVLO_TEST_MAIN(TestProcessLauncher)
#include "tst_processlauncher.moc"
