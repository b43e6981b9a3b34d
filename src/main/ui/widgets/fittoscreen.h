#pragma once

#include <QSize>

class QWidget;

// `size` for the window of `widget`, bounded so that the window with its frame fits into the available area of
// the screen it is on (the window system's panels left out).
QSize fitToScreen(const QWidget *widget, const QSize &size);

// Fixes the size of `window` to `size` bounded by fitToScreen(), and, when the window is shown, moves it as far as
// needed to lie whole on that area again. Windows that fix their size go through here and let their content
// scroll when it needs more.
void setFixedSizeOnScreen(QWidget *window, const QSize &size);
