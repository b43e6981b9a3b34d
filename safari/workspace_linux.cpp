/*
 * Opens a URL by running "gio open" on a detached thread, then calls the completion on that thread
 * with the description of any failure, or with none on success.
 */
#include "thread.h"
#include "workspace.h"

#include <QProcess>

namespace velto2sf {

namespace {

constexpr int openerTimeoutMs = 10000;

std::optional<QString> runOpener(const QUrl &url)
{
    // gio hands the URL to the desktop's handler of its scheme and needs no display.
    QProcess opener;
    opener.setProgram(QStringLiteral("gio"));
    opener.setArguments({ QStringLiteral("open"), url.toString(QUrl::FullyEncoded) });
    // Input comes from the null device and output is discarded; standard error is kept for the
    // failure text.
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.start();
    if (!opener.waitForStarted())
        return QStringLiteral("The URL opener gio could not be started: %1").arg(opener.errorString());
    // The opener gets ten seconds at most; one that hangs is killed and then waited for, so no
    // process is left behind.
    if (!opener.waitForFinished(openerTimeoutMs)) {
        opener.kill();
        opener.waitForFinished();
        return QStringLiteral("The URL opener gio did not finish within %1 s").arg(openerTimeoutMs / 1000);
    }
    const QString errors = QString::fromLocal8Bit(opener.readAllStandardError()).trimmed();
    if (opener.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("The URL opener gio crashed");
    // A nonzero status reports gio's trimmed error output, as in "failed with status 1: " followed
    // by that text.
    if (opener.exitCode() != 0)
        return QStringLiteral("The URL opener gio failed with status %1: %2").arg(opener.exitCode()).arg(errors);
    return std::nullopt;
}

} // namespace

void Workspace::openUrl(const QUrl &url, std::function<void(std::optional<QString> error)> completion)
{
    // The detached thread counts in Thread::running, so the harness's final wait also waits for
    // the opener.
    Thread::detach([url, completion = std::move(completion)] { completion(runOpener(url)); });
}

} // namespace velto2sf
