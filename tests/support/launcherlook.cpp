/*
 * applyLauncherLook sets the style, registers the two resource fonts and installs the style sheet.
 * QTest calls the LauncherLook slots by name: initTestCase once, then init and cleanup around
 * every test function, so each function receives a fresh window.
 */
#include "launcherlook.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

namespace kavlo::test {

void applyLauncherLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    for (const char *font : { ":/files/SourceSans3-Regular.ttf", ":/files/SourceSans3-Semibold.ttf" }) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0)
            qFatal("cannot load the font %s", font);
    }
    QFile sheet(QStringLiteral(":/files/ovr.css"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read :/files/ovr.css");
    qApp->setStyleSheet(QString::fromLatin1(sheet.readAll()));
}

void LauncherLook::initTestCase()
{
    applyLauncherLook();
}

void LauncherLook::init()
{
    window = new QWidget;
    // A layout constructed with the window as its parent becomes the window's layout.
    new QHBoxLayout(window);
    window->resize(400, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
}

void LauncherLook::cleanup()
{
    delete window;
    window = nullptr;
}

} // namespace kavlo::test
