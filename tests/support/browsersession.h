#pragma once

#include "browsercontrol.h"
#include "processchain.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// Headless Chromium under a temporary HOME with the road test's extension (tests/browser/extension)
// loaded, its steps handed out by a BrowserControl and every process it starts recorded by a ProcessChain.
class BrowserSession
{
public:
    static const QString &hostName(); // "sk.orvena.velto2.nm"
    static QString extensionId(); // the id that the extension's fixed key gives
    static QString findChromium(); // $KAVLO_CHROMIUM, else chromium on PATH; empty when there is none

    BrowserSession();
    ~BrowserSession();

    // False with a reason in errorString() when the temporary HOME or the loopback control failed.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString home() const { return m_home.path(); }
    ProcessChain &chain() { return m_chain; }

    // HOME, XDG folders and TMPDIR inside the temporary HOME, no display and no session bus (so nothing
    // reaches the desktop of whoever runs the test), the variables given to addEnvironment(), plus the
    // chain's mark.
    QProcessEnvironment environment();
    // Variables for every program of the session; call before start(), since the browser passes its own
    // environment on along the whole chain.
    void addEnvironment(const QProcessEnvironment &more);
    // The temporary folder of the session's programs.
    QString tmp() const { return m_home.filePath(QStringLiteral("tmp")); }
    // Where Chromium looks for native-messaging host manifests.
    QString nativeMessagingHostsDir() const;
    // The manifest (or the link to it) that Chromium reads for hostName().
    QString hostManifestPath() const;
    // Writes a host manifest for `program`, allowing the test extension.
    bool writeHostManifest(const QString &program);

    // Starts Chromium and waits until the extension's worker asks for its first step.
    bool start(const QString &chromium, int timeoutMs);
    // One step ({"do": what, ...more}) and its result; empty when none came in time.
    QJsonObject run(const QString &what, const QJsonObject &more = {}, int timeoutMs = 20000);
    // Stops the worker and Chromium, then ends every recorded process; returns what survived.
    QStringList finish();

private:
    QTemporaryDir m_home;
    BrowserControl m_control;
    ProcessChain m_chain;
    QProcess m_browser;
    QProcessEnvironment m_more;
    QString m_error;
    bool m_finished = false;
};
