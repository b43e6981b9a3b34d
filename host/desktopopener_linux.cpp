#include "desktopopener.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

namespace nm {

// gio works without a display and finds scheme handlers by the desktop entries and mimeapps.list.
// Standard input and output carry the browser's frames: the opener gets the null device for both and
// shares only standard error.
bool DesktopOpener::open(const QString &url)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QProcess process;
    process.setProgram(gio);
    process.setArguments({ QStringLiteral("open"), url });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return false;
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace nm
