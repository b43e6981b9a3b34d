// Shows the installer window's pages on the X display and captures each from the screen with ImageMagick's
// import, one PNG a page:
//     helper_installershots <output folder>
// It runs in a temporary home with a slow stand-in for systemctl, so the uninstallation it shows touches
// nothing of the user's and its progress page stays up long enough to be captured. scripts/screenshot.sh
// runs it under Xvfb for the pictures in docs/.

#include "foundation/database.h"
#include "launcherlook.h"
#include "screencapture.h"
#include "testsupport.h"
#include "ui/windows/installerwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

QString g_folder;

void capture(QWidget *window, const QString &name)
{
    kavlo::test::captureWindow(window, g_folder, name);
}

template <typename T> T *part(InstallerWindow &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s in the installer window", name);
    return found;
}

void waitForTitle(InstallerWindow &window, const QString &title)
{
    if (!QTest::qWaitFor([&] { return part<QLabel>(window, "lblTitle")->text() == title; }, 30000))
        qFatal("the installer never showed \"%s\"", qPrintable(title));
}

} // namespace

int main(int argc, char **argv)
{
    kavlo::test::prepareProcess();
    const QString bin = kavlo::test::homeDir() + QLatin1String("/fakebin");
    kavlo::test::writeFile(bin + "/systemctl", "#!/bin/sh\nsleep 2\n");
    QFile::setPermissions(bin + "/systemctl", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

    QApplication app(argc, argv);
    if (argc != 2)
        qFatal("usage: helper_installershots <output folder>");
    g_folder = QString::fromLocal8Bit(argv[1]);
    kavlo::test::applyLauncherLook();
    Database::instance()->putSettingsValue(QStringLiteral("language"), QStringLiteral("sk_SK"));
    const QString installation = kavlo::test::homeDir() + QLatin1String("/Applications/Kavlo 2.app");

    {
        QDir().mkpath(installation);
        InstallerWindow window;
        window.install();
        capture(&window, QStringLiteral("installer-welcome"));
        part<QComboBox>(window, "txtLanguage")->setCurrentIndex(1);
        part<QCheckBox>(window, "checkBox")->setChecked(true);
        capture(&window, QStringLiteral("installer-welcome-en"));
        part<QComboBox>(window, "txtLanguage")->setCurrentIndex(0);
    }
    {
        InstallerWindow window;
        window.uninstall();
        capture(&window, QStringLiteral("installer-progress"));
        waitForTitle(window, QStringLiteral("Odinštalácia prebehla úspešne"));
        capture(&window, QStringLiteral("installer-done"));
    }
    {
        // This helper lives in no launcher bundle, so the worker refuses to install it.
        InstallerWindow window;
        window.install();
        part<QCheckBox>(window, "checkBox")->setChecked(true);
        part<QPushButton>(window, "btnInstall")->click();
        waitForTitle(window, QStringLiteral("Inštalácia zlyhala"));
        capture(&window, QStringLiteral("installer-failed"));
    }
    return 0;
}
