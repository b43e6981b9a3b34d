// velto2Nm as redirector, between a test browser on its standard streams and a host that the real opener
// (gio) and the real kavlo2Outer start from the desktop entry that registration writes.
#include "nmtestpeer.h"
#include "schemedesktop.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kavlo::test::NmTestPeer;
using kavlo::test::SchemeDesktop;

namespace {

const QString outerProgram = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/MacOS/kavlo2Outer");
const QString launcherProgram
        = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");

// The browser's side of the redirector: pipes of its own on the redirector's standard input and output, so
// that the end of the output is seen while the redirector still runs.
class Browser
{
public:
    Browser(const SchemeDesktop &desktop, const QString &program, const QStringList &arguments = {})
        : m_stderrPath(desktop.root() + QLatin1String("/redirector.stderr"))
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        const int childInput = input[0];
        const int childOutput = output[1];
        m_process.setProcessEnvironment(desktop.environment());
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_stderrPath);
        m_process.setChildProcessModifier([childInput, childOutput] {
            ::dup2(childInput, STDIN_FILENO);
            ::dup2(childOutput, STDOUT_FILENO);
        });
        m_process.start(program, arguments);
        m_process.waitForStarted(10000);
        ::close(childInput);
        ::close(childOutput);
        m_in = input[1];
        m_out = output[0];
    }
    ~Browser()
    {
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }

    bool send(const QJsonObject &message)
    {
        const QByteArray bytes = NmTestPeer::frame(NmTestPeer::jsonText(message));
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t written = ::write(m_in, bytes.constData() + done, size_t(bytes.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += written;
        }
        return true;
    }

    void closeInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }

    QString standardError() const { return QString::fromUtf8(kavlo::test::readFile(m_stderrPath)); }

    std::optional<QJsonObject> readJson(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (m_pending.size() >= 4) {
                quint32 length = 0;
                std::memcpy(&length, m_pending.constData(), sizeof length);
                if (m_pending.size() >= qsizetype(4 + length)) {
                    const QByteArray text = m_pending.mid(4, length);
                    m_pending.remove(0, 4 + length);
                    return QJsonDocument::fromJson(text).object();
                }
            }
            if (readSome(deadline) <= 0)
                return std::nullopt;
        }
    }

    // Waits for the end of the redirector's standard output, dropping what still comes; false when it
    // stays open.
    bool waitForOutputEnd(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const ssize_t got = readSome(deadline);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
        }
    }

    bool waitForEnd(int timeoutMs = 20000) { return m_process.waitForFinished(timeoutMs); }
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1000; }

private:
    // Bytes read into m_pending; 0 at the end of the output, -1 when nothing came in time.
    ssize_t readSome(const QDeadlineTimer &deadline)
    {
        for (;;) {
            pollfd wait{ m_out, POLLIN, 0 };
            const int ready = ::poll(&wait, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return -1;
            char buffer[65536];
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            m_pending.append(buffer, got);
            return got;
        }
    }

    QString m_stderrPath;
    QProcess m_process;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_pending;
};

QStringList socketFiles(const SchemeDesktop &desktop)
{
    return QDir(desktop.tmp()).entryList({ QStringLiteral("*.unix") }, QDir::System | QDir::Files | QDir::Hidden);
}

// A process that has become this process's child (as its sub-reaper) and has `argument` on its command line.
pid_t adoptedChild(const QString &argument, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids) {
            const QByteArray stat = kavlo::test::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 2 || fields.at(1).toLongLong() != ::getpid())
                continue;
            const QList<QByteArray> command
                    = kavlo::test::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
            if (command.contains(argument.toLocal8Bit()))
                return pid_t(pid.toLongLong());
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return -1;
}

// The exit status of an adopted child, or -1000 when it has not ended in time.
int waitForAdopted(pid_t pid, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return -1000;
}

QJsonObject ping(const QString &op, int jSeq)
{
    return QJsonObject{ { QStringLiteral("op"), op }, { QStringLiteral("jSeq"), jSeq } };
}

} // namespace

class TestRedirector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Hosts started by kavlo2Outer are detached; as sub-reaper this process gets them and their status.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // kavlo2 --register makes kavlo2Outer the handler; the redirector opens the redirect URL, the host it
    // gets connects, and frames go both ways; the browser's end ends both with 0.
    void bridgesBrowserAndHost()
    {
        SchemeDesktop desktop;
        QProcess registration;
        registration.setProcessEnvironment(desktop.environment());
        registration.start(launcherProgram, { QStringLiteral("--register") });
        QVERIFY(registration.waitForFinished(30000));
        QVERIFY2(registration.exitCode() == 0, registration.readAllStandardError().constData());
        QVERIFY(kavlo::test::readFile(desktop.desktopEntryFile())
                        .contains("Exec=\"" + QFile::encodeName(outerProgram) + "\" --open-url %u\n"));

        Browser browser(desktop, NmTestPeer::programPath());
        // Frames the browser sends before the host is there wait for it; a large one arrives whole (the host
        // echoes only its short "op").
        QJsonObject big = ping(QStringLiteral("big"), 1);
        big.insert(QStringLiteral("pad"), QString(300000, QLatin1Char('b')));
        QVERIFY(browser.send(ping(QStringLiteral("first"), 0)));
        QVERIFY(browser.send(big));
        QCOMPARE(browser.readJson(), std::optional<QJsonObject>(ping(QStringLiteral("first"), 0)));
        QCOMPARE(browser.readJson(), std::optional<QJsonObject>(ping(QStringLiteral("big"), 1)));
        QCOMPARE(socketFiles(desktop), QStringList());

        const pid_t host = adoptedChild(QStringLiteral("--unix"));
        QVERIFY(host > 0);
        browser.closeInput();
        QVERIFY(browser.waitForEnd());
        QCOMPARE(browser.exitCode(), 0);
        QCOMPARE(waitForAdopted(host), 0);
        QVERIFY2(!browser.standardError().contains(QLatin1String("[C]")), qPrintable(browser.standardError()));
    }

    // The host's end closes the redirector's standard output; the redirector goes on until its input ends.
    void hostEndClosesOutput()
    {
        SchemeDesktop desktop;
        QVERIFY(desktop.registerHandler(outerProgram));
        Browser browser(desktop, NmTestPeer::programPath());
        QVERIFY(browser.send(ping(QStringLiteral("a"), 0)));
        QCOMPARE(browser.readJson(), std::optional<QJsonObject>(ping(QStringLiteral("a"), 0)));
        const pid_t host = adoptedChild(QStringLiteral("--unix"));
        QVERIFY(host > 0);
        // A repeated number is fatal for the host.
        QVERIFY(browser.send(ping(QStringLiteral("again"), 0)));
        QVERIFY(browser.waitForOutputEnd());
        QCOMPARE(waitForAdopted(host), 255);
        QVERIFY(!browser.waitForEnd(300));
        QCOMPARE(browser.process().state(), QProcess::Running);
        browser.closeInput();
        QVERIFY(browser.waitForEnd());
        QCOMPARE(browser.exitCode(), 0);
    }

    // The URL names the socket by its absolute path in the temporary folder; the socket is the user's alone.
    // Another user's connection is dropped and the wait goes on for the host.
    void otherUserIsDropped()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to connect as another user");
        SchemeDesktop desktop;
        const QString opener = desktop.root() + QLatin1String("/opener/record");
        QVERIFY(SchemeDesktop::copyProgram(kavlo::test::helperPath(QStringLiteral("helper_argrecorder")), opener));
        QVERIFY(desktop.registerHandler(opener));
        Browser browser(desktop, NmTestPeer::programPath());

        const QList<QStringList> opened = SchemeDesktop::recorded(opener);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().size(), 2);
        QCOMPARE(opened.first().first(), QStringLiteral("--open-url"));
        const QUrl url(opened.first().last());
        QCOMPARE(url.toString(QUrl::RemoveFragment), QStringLiteral("orvena-kavlo2:sk.orvena.velto2.nm"));
        const QStringList arguments = QUrlQuery(url.fragment(QUrl::FullyEncoded))
                                              .allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded);
        QCOMPARE(arguments.size(), 2);
        QCOMPARE(arguments.first(), QStringLiteral("--unix"));
        const QString socket = arguments.last();
        QCOMPARE(QFileInfo(socket).absolutePath(), QFileInfo(desktop.tmp()).canonicalFilePath());
        QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}\\.unix$"))
                        .match(QFileInfo(socket).fileName())
                        .hasMatch());
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));

        // Opened up, so that only the peer check stands between the other user and the browser.
        QCOMPARE(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(desktop.tmp()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(desktop.root()).constData(), 0755), 0);
        QProcess stranger;
        stranger.setProcessChannelMode(QProcess::ForwardedChannels);
        stranger.start(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                        kavlo::test::helperPath(QStringLiteral("helper_rendezvousclient")), socket });
        QVERIFY(stranger.waitForFinished(20000));
        QCOMPARE(stranger.exitCode(), 0);

        QProcess host;
        host.setProcessEnvironment(desktop.environment());
        host.setStandardErrorFile(desktop.root() + QLatin1String("/host.stderr"));
        host.start(NmTestPeer::programPath(), { QStringLiteral("--unix"), socket });
        QVERIFY(browser.send(ping(QStringLiteral("mine"), 0)));
        QCOMPARE(browser.readJson(), std::optional<QJsonObject>(ping(QStringLiteral("mine"), 0)));
        QVERIFY(!QFileInfo::exists(socket));
        browser.closeInput();
        QVERIFY(browser.waitForEnd());
        QCOMPARE(browser.exitCode(), 0);
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitCode(), 0);
        QVERIFY2(browser.standardError().contains(QLatin1String("[W] Dropped a connection of another user")),
                qPrintable(browser.standardError()));
    }

    void waitEnds_data()
    {
        QTest::addColumn<bool>("handler");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("closeInput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("critical");

        QTest::newRow("no host in time") << true << 1000 << false << 255 << QStringLiteral("No host connected");
        QTest::newRow("browser ends while waiting") << true << 20000 << true << 0 << QString();
        QTest::newRow("no handler for the scheme")
                << false << 20000 << false << 255 << QStringLiteral("Desktop open failed");
    }

    // Every end before a host has come removes the socket file.
    void waitEnds()
    {
        QFETCH(bool, handler);
        QFETCH(int, waitMs);
        QFETCH(bool, closeInput);
        QFETCH(int, exitCode);
        QFETCH(QString, critical);

        SchemeDesktop desktop;
        const QString opener = desktop.root() + QLatin1String("/opener/record");
        QVERIFY(SchemeDesktop::copyProgram(kavlo::test::helperPath(QStringLiteral("helper_argrecorder")), opener));
        if (handler)
            QVERIFY(desktop.registerHandler(opener));
        QElapsedTimer clock;
        clock.start();
        Browser browser(desktop, kavlo::test::helperPath(QStringLiteral("helper_shortredirector")),
                { QString::number(waitMs) });
        if (handler) {
            QCOMPARE(SchemeDesktop::recorded(opener).size(), 1);
            // A short wait may be over by now on a busy machine.
            if (closeInput)
                QCOMPARE(socketFiles(desktop).size(), 1);
        }
        if (closeInput)
            browser.closeInput();
        QVERIFY(browser.waitForEnd());
        QCOMPARE(browser.exitCode(), exitCode);
        if (closeInput)
            QVERIFY(clock.elapsed() < waitMs);
        else if (handler)
            QVERIFY(clock.elapsed() >= waitMs);
        const QString errors = browser.standardError();
        if (critical.isEmpty())
            QVERIFY2(!errors.contains(QLatin1String("[C]")), qPrintable(errors));
        else
            QVERIFY2(errors.contains(QLatin1String("[C] ") + critical), qPrintable(errors));
        QCOMPARE(socketFiles(desktop), QStringList());
    }
};

KAVLO_TEST_MAIN(TestRedirector)
#include "tst_redirector.moc"
