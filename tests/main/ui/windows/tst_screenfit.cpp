#include "testsupport.h"
#include "xvfbdisplay.h"

using namespace kavlo::test;

// On a small screen (1366 x 768) the windows that grow with their content stay on the screen with every button:
// the settings window with the general page's advanced panel open and with a product of a very long name, the
// launch offer with its details, long notes and a long name, and the credentials prompt with a long realm. Shown
// by the real window system under Xvfb (tests/main/helper_screenfit.cpp).
class TestScreenFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsFitOnSmallScreen()
    {
        if (!XvfbDisplay::toolsFound())
            QSKIP("needs Xvfb and xdotool (scripts/setup.sh installs them)");
        XvfbDisplay display;
        QVERIFY(display.start(QStringLiteral("1366x768x24")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        display.addTo(env);
        const XvfbRun run = display.run(helperPath(QStringLiteral("helper_screenfit")), {}, env, {}, 120000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.shown()));
        QVERIFY2(run.out.contains(QStringLiteral("screen 0,0 1366x768")), qPrintable(run.shown()));
        for (const char *name :
                { "settings-products-long-name", "settings-general-advanced", "settings-network-after-advanced",
                        "launch-offer-details-small-screen", "dialog-credentials-long-realm" })
            QVERIFY2(run.out.contains(QStringLiteral("fits %1 ").arg(QLatin1String(name))), qPrintable(run.shown()));
    }
};

KAVLO_TEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
