#include "xvfbdisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>

namespace kavlo::test {

namespace {
// Ends a run that is still going and takes its exit code and output.
void finish(QProcess &process, XvfbRun &run)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("<timed out>\n");
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
}
} // namespace

QString XvfbRun::shown() const
{
    return QStringLiteral("exit %1, answered %2\nstdout:\n%3\nstderr:\n%4")
            .arg(exitCode)
            .arg(answered.join(QLatin1String(", ")), out, err.right(8000));
}

XvfbRun runOffscreen(const QString &program, const QStringList &arguments, QProcessEnvironment env, int timeoutMs)
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    XvfbRun run;
    if (process.waitForStarted(timeoutMs))
        process.waitForFinished(timeoutMs);
    finish(process, run);
    return run;
}

bool XvfbDisplay::toolsFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

bool XvfbDisplay::start(const QString &size)
{
    // The server picks a free display number itself and reports it when it is ready (-displayfd): tests that
    // each start one at the same time can never be handed the same number, as xvfb-run -a can do. Without an
    // authority file the server takes local connections only (-nolisten tcp). Without -noreset the server
    // resets whenever its last client leaves (an xdotool call, say), dropping a program that connects meanwhile.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), size,
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") });
    if (!m_process.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && timer.elapsed() < 30000)
        m_process.waitForReadyRead(1000);
    bool ok = false;
    const int number = QString::fromLatin1(m_process.readLine()).trimmed().toInt(&ok);
    if (!ok)
        return false;
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void XvfbDisplay::addTo(QProcessEnvironment &env) const
{
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without a session bus, the first D-Bus use under X11 forks dbus-launch from a thread of its own; under
    // AddressSanitizer that child can hang on an allocator lock another thread held at the fork, and the
    // program waits for it forever. A bus address that refuses at once starts nothing.
    if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/kavlo-test-bus"));
}

QProcessEnvironment XvfbDisplay::toolEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    addTo(env);
    return env;
}

QList<QPair<QString, int>> XvfbDisplay::windows(const QString &title) const
{
    QProcess search;
    search.setProcessEnvironment(toolEnvironment());
    search.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title });
    search.waitForFinished(10000);
    QList<QPair<QString, int>> found;
    for (const QByteArray &id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QProcess geometry;
        geometry.setProcessEnvironment(toolEnvironment());
        geometry.start(QStringLiteral("xdotool"),
                { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id) });
        geometry.waitForFinished(10000);
        int width = 0;
        for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
        }
        found.append({ QString::fromLatin1(id), width });
    }
    return found;
}

bool XvfbDisplay::press(const QString &window, const QStringList &keys) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(toolEnvironment());
    xdotool.start(QStringLiteral("xdotool"),
            QStringList{ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                    QStringLiteral("--delay"), QStringLiteral("50") }
                    + keys);
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

bool XvfbDisplay::answer(const QString &title, int minWidth, const QStringList &keys) const
{
    for (const auto &[id, width] : windows(title)) {
        if (width >= minWidth && press(id, keys))
            return true;
    }
    return false;
}

XvfbRun XvfbDisplay::run(const QString &program, const QStringList &arguments, QProcessEnvironment env,
        const QList<XvfbAnswer> &answers, int timeoutMs) const
{
    addTo(env);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    XvfbRun run;
    if (!process.waitForStarted(timeoutMs))
        return run;
    QElapsedTimer timer;
    timer.start();
    qsizetype next = 0;
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        process.waitForFinished(100);
        if (next >= answers.size() || process.state() == QProcess::NotRunning)
            continue;
        const XvfbAnswer &expected = answers.at(next);
        if (answer(expected.title, expected.minWidth, expected.keys)) {
            run.answered.append(expected.title);
            ++next;
        }
    }
    finish(process, run);
    return run;
}

} // namespace kavlo::test
