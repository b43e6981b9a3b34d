/*
 * Prepares a temporary HOME holding a copy of the test extension plus a control.js that names the
 * BrowserControl URL, then runs headless Chromium inside it. Callers check isValid, call
 * addEnvironment and writeHostManifest, then start, then run steps and finish. environment()
 * rebuilds the child environment on each call and adds the ProcessChain's mark last; finish stops
 * the worker and the browser, then asks the chain to end whatever processes remain. finish runs
 * once: the destructor's call does nothing after an explicit one.
 */
#include "browsersession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The result is ignored: if the folder cannot be made, the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only when every byte was written and flushed.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

const QString &BrowserSession::hostName()
{
    static const QString name = QStringLiteral("sk.orvena.velto2.nm");
    return name;
}

QString BrowserSession::extensionId()
{
    return QStringLiteral(KAVLO_TEST_EXTENSION_ID);
}

QString BrowserSession::findChromium()
{
    // An empty variable falls back to a PATH lookup, which gives an empty string when chromium is
    // missing.
    const QString chosen = qEnvironmentVariable("KAVLO_CHROMIUM");
    return chosen.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("chromium")) : chosen;
}

BrowserSession::BrowserSession()
{
    // These two checks stop at once; the copy and write failures below only set m_error, so the
    // last failure's message is kept.
    if (!m_home.isValid()) {
        m_error = QStringLiteral("No temporary HOME: ") + m_home.errorString();
        return;
    }
    if (!m_control.isListening()) {
        m_error = QStringLiteral("The loopback control does not listen");
        return;
    }
    // The extension learns where to ask for its steps from a file beside its worker.
    const QString extension = m_home.filePath(QStringLiteral("extension"));
    QDir().mkpath(extension);
    for (const QString &name : { QStringLiteral("manifest.json"), QStringLiteral("worker.js") }) {
        if (!QFile::copy(QStringLiteral(KAVLO_SOURCE_DIR "/tests/browser/extension/") + name, extension + u'/' + name))
            m_error = QStringLiteral("Could not copy the extension's ") + name;
    }
    if (!writeFile(extension + QStringLiteral("/control.js"),
                "const CONTROL_URL = \"" + m_control.url().toString().toUtf8() + "\";\n"))
        m_error = QStringLiteral("Could not write the extension's control.js");
}

BrowserSession::~BrowserSession()
{
    finish();
}

QProcessEnvironment BrowserSession::environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS" })
        env.remove(QString::fromLatin1(name));
    // Qt programs started further down the chain run offscreen, since no display variables are
    // passed on.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString home = m_home.path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("TMPDIR"), tmp());
    // Made on each call, so TMPDIR exists before any program uses it.
    QDir().mkpath(tmp());
    // Added variables are inserted after the defaults, so they can override HOME or TMPDIR.
    for (const QString &name : m_more.keys())
        env.insert(name, m_more.value(name));
    m_chain.mark(env);
    return env;
}

void BrowserSession::addEnvironment(const QProcessEnvironment &more)
{
    // A later value for the same name replaces an earlier one.
    for (const QString &name : more.keys())
        m_more.insert(name, more.value(name));
}

QString BrowserSession::nativeMessagingHostsDir() const
{
    // Inside the --user-data-dir given to Chromium in start().
    return m_home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts"));
}

QString BrowserSession::hostManifestPath() const
{
    return nativeMessagingHostsDir() + u'/' + hostName() + QStringLiteral(".json");
}

bool BrowserSession::writeHostManifest(const QString &program)
{
    const QJsonObject manifest{
        { QStringLiteral("name"), hostName() }, { QStringLiteral("description"), QStringLiteral("test host") },
        { QStringLiteral("path"), program }, { QStringLiteral("type"), QStringLiteral("stdio") },
        { QStringLiteral("allowed_origins"), QJsonArray{ QStringLiteral("chrome-extension://%1/").arg(extensionId()) } }
    };
    return writeFile(hostManifestPath(), QJsonDocument(manifest).toJson());
}

bool BrowserSession::start(const QString &chromium, int timeoutMs)
{
    // The environment is taken at start, so addEnvironment after this has no effect on the browser
    // or its chain.
    m_browser.setProcessEnvironment(environment());
    m_browser.setProcessChannelMode(QProcess::MergedChannels);
    // Standard output and error go together to chromium.log in the temporary HOME.
    m_browser.setStandardOutputFile(m_home.filePath(QStringLiteral("chromium.log")));
    const QString extension = m_home.filePath(QStringLiteral("extension"));
    // Headless Chromium reads NativeMessagingHosts from its user-data folder only; root needs --no-sandbox.
    m_browser.start(chromium,
            { QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                    QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                    QStringLiteral("--user-data-dir=") + m_home.filePath(QStringLiteral(".config/chromium")),
                    QStringLiteral("--load-extension=") + extension,
                    QStringLiteral("--disable-extensions-except=") + extension, QStringLiteral("about:blank") });
    if (!m_browser.waitForStarted(10000)) {
        m_error = QStringLiteral("Chromium did not start: ") + m_browser.errorString();
        return false;
    }
    // Success needs the worker's first GET /next; that parked request is the one the first run()
    // answers.
    if (!m_control.waitForWorker(timeoutMs)) {
        m_error = QStringLiteral("The extension's service worker never asked for a step");
        return false;
    }
    return true;
}

QJsonObject BrowserSession::run(const QString &what, const QJsonObject &more, int timeoutMs)
{
    // "do" always overrides a key in more, while a timeoutMs already in more is kept; with the
    // default 20000 the worker gets 20000 and the control waits 25000.
    QJsonObject step = more;
    step.insert(QStringLiteral("do"), what);
    if (!step.contains(QStringLiteral("timeoutMs")))
        step.insert(QStringLiteral("timeoutMs"), timeoutMs);
    // The worker's own time-out comes first; this one only catches a worker that has gone.
    return m_control.run(step, timeoutMs + 5000);
}

QStringList BrowserSession::finish()
{
    // A second call returns an empty list rather than ending the processes again.
    if (m_finished)
        return {};
    m_finished = true;
    // The stop step is queued while the browser still runs, so a parked worker can receive it.
    m_control.stop();
    if (m_browser.state() != QProcess::NotRunning) {
        m_browser.terminate();
        // Terminate first, and kill only if Chromium has not ended within 5 seconds.
        if (!m_browser.waitForFinished(5000))
            m_browser.kill();
        m_browser.waitForFinished(2000);
    }
    // Whatever the chain still finds after 3 seconds is returned as the survivors.
    return m_chain.endAll(3000);
}
