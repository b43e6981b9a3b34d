#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kavlo::test {

// What a user does in a program under Xvfb: wait for a visible window whose name matches `title` (and that is at
// least `minWidth` pixels wide), give it the keyboard focus and press `keys` (xdotool key names).
struct XvfbAnswer
{
    QString title;
    int minWidth = 0;
    QStringList keys;
};

// How a program run under Xvfb or on the offscreen platform ended.
struct XvfbRun
{
    int exitCode = -1000; // -2000 after a crash
    QString out;
    QString err;
    QStringList answered; // the titles answered, in order

    // The run as a failure message shows it.
    QString shown() const;
};

// Runs `program` on the offscreen platform, where nothing can be answered, until it ends (at most `timeoutMs`).
XvfbRun runOffscreen(const QString &program, const QStringList &arguments, QProcessEnvironment env, int timeoutMs);

// One X server for a test case (Xvfb, ended with the object), and the user at it: windows are found by their title and
// answered with key presses (xdotool).
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Whether Xvfb and xdotool are installed.
    static bool toolsFound();
    // Starts the server with one screen of `size` (width x height x depth); false when it did not come up within
    // 30 s.
    bool start(const QString &size = QStringLiteral("1280x1024x24"));

    // DISPLAY of the server (no authority file), and the xcb platform for Qt programs.
    void addTo(QProcessEnvironment &env) const;

    // The visible windows whose name matches the regular expression `title`, with their widths.
    QList<QPair<QString, int>> windows(const QString &title) const;
    // Gives the window the keyboard focus and presses `keys` (xdotool key names).
    bool press(const QString &window, const QStringList &keys) const;
    // Presses `keys` in the first visible window matching `title` that is at least `minWidth` pixels wide;
    // false when there is none yet.
    bool answer(const QString &title, int minWidth, const QStringList &keys) const;

    // Runs `program` on this display until it ends (at most `timeoutMs`, then it is killed), giving the answers
    // in order as their windows come up.
    XvfbRun run(const QString &program, const QStringList &arguments, QProcessEnvironment env,
            const QList<XvfbAnswer> &answers, int timeoutMs) const;

private:
    QProcessEnvironment toolEnvironment() const;

    QProcess m_process;
    QString m_display;
};

} // namespace kavlo::test
