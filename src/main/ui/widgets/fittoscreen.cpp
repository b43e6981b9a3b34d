#include "ui/widgets/fittoscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// Room for a window frame that is not known yet (the window was never shown): a title bar and thin borders.
const QSize assumedFrame(8, 40);

QScreen *screenOf(const QWidget *window)
{
    QScreen *screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

QSize frameOf(const QWidget *window)
{
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(assumedFrame);
}
} // namespace

QSize fitToScreen(const QWidget *widget, const QSize &size)
{
    if (!widget)
        return size;
    const QWidget *window = widget->window();
    const QScreen *screen = screenOf(window);
    if (!screen)
        return size;
    const QSize room = (screen->availableGeometry().size() - frameOf(window)).expandedTo(QSize(1, 1));
    return size.boundedTo(room);
}

void setFixedSizeOnScreen(QWidget *window, const QSize &size)
{
    window->setFixedSize(fitToScreen(window, size));
    const QScreen *screen = screenOf(window);
    if (!window->isVisible() || !screen)
        return;
    // A window that grew where it stood may reach past the screen's edge.
    const QRect area = screen->availableGeometry();
    const QRect frame(window->frameGeometry().topLeft(), window->size() + frameOf(window));
    if (area.contains(frame))
        return;
    const int x = qBound(area.left(), frame.left(), qMax(area.left(), area.right() + 1 - frame.width()));
    const int y = qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() + 1 - frame.height()));
    window->move(x, y);
}
