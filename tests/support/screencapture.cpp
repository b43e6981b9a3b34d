/*
 * Captures one shown window as a PNG by cropping a root-window screenshot, taken with the import
 * tool, to the window's frame.
 */
#include "screencapture.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <cstdio>

namespace kavlo::test {

void captureWindow(QWidget *window, const QString &folder, const QString &name)
{
    window->move(16, 16);
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("%s was not shown", qPrintable(name));
    // The extra 300 ms after exposure lets the content finish drawing before capture.
    QTest::qWait(300);
    const QRect area = window->frameGeometry();
    const QString file = QDir(folder).filePath(name + QLatin1String(".png"));
    // An ImageMagick geometry from the frame: a 640x480 frame at (16, 16) gives "640x480+16+16";
    // +repage drops that offset from the saved image.
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    QProcess import;
    import.start(QStringLiteral("import"),
            { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop,
                    QStringLiteral("+repage"), file });
    if (!import.waitForFinished(30000) || import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0)
        qFatal("import failed for %s: %s", qPrintable(name), import.readAllStandardError().constData());
    std::printf("written: %s\n", qPrintable(file));
}

} // namespace kavlo::test
