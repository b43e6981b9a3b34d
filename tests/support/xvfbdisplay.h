#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kavlo::test {

// One X server for a test case, kept up by xvfb-run around a command that waits for its input to end, and
// the user at it: windows are found by their title and answered with key presses (xdotool).
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Whether xvfb-run and xdotool are installed.
    static bool toolsFound();
    // Starts the server; false when it did not come up within 30 s.
    bool start();

    // DISPLAY and XAUTHORITY of the server, and the xcb platform for Qt programs.
    void addTo(QProcessEnvironment &env) const;

    // The visible windows whose name matches the regular expression `title`, with their widths.
    QList<QPair<QString, int>> windows(const QString &title) const;
    // Gives the window the keyboard focus and presses `keys` (xdotool key names).
    bool press(const QString &window, const QStringList &keys) const;
    // Presses `keys` in the first visible window matching `title` that is at least `minWidth` pixels wide;
    // false when there is none yet.
    bool answer(const QString &title, int minWidth, const QStringList &keys) const;

private:
    QProcessEnvironment toolEnvironment() const;

    QProcess m_process;
    QString m_display;
    QString m_xauthority;
};

} // namespace kavlo::test
