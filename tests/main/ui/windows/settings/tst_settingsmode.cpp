#include "testsupport.h"
#include "xvfbdisplay.h"

#include <QProcess>

using namespace kavlo::test;
using namespace Qt::StringLiterals;

namespace {
QString launcher()
{
    return QStringLiteral(KAVLO_BUNDLE_DIR) + u"/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2"_s;
}

// Under a virtual X server: starts kavlo2 without arguments, waits for its window, moves the focus from the
// window through the four tiles to the close button with Tab and presses it, then reports the exit code.
const char *const script = R"(
"$1" 2>/dev/null & pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Nastavenia$' | head -1)
[ -n "$wid" ] || { kill $pid; echo "no window"; exit 0; }
echo "window"
sleep 0.3
kill -0 $pid && echo "running"
xdotool windowfocus --sync "$wid"
for i in 1 2 3 4 5; do xdotool key --window "$wid" Tab; done
xdotool key --window "$wid" space
( sleep 20; kill $pid ) >/dev/null 2>&1 &
watchdog=$!
wait $pid
code=$?
kill $watchdog 2>/dev/null
echo "exit $code"
)";
} // namespace

// The entry point without mode option and URIs: the settings window, and the program ends with it.
class TestSettingsMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowOpensAndClosingEndsProgram()
    {
        if (!XvfbDisplay::toolsFound())
            QSKIP("needs Xvfb and xdotool (scripts/setup.sh installs them)");
        XvfbDisplay display;
        QVERIFY(display.start());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        display.addTo(env);
        env.insert(u"HOME"_s, homeDir());
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(u"bash"_s, { u"-c"_s, QString::fromLatin1(script), u"settings"_s, launcher() });
        QVERIFY(run.waitForFinished(60000));
        const QString output = QString::fromUtf8(run.readAllStandardOutput());
        QCOMPARE(output, u"window\nrunning\nexit 0\n"_s);
    }
};

KAVLO_TEST_MAIN(TestSettingsMode)
#include "tst_settingsmode.moc"
