#pragma once

#include <QString>

class QWidget;

namespace kavlo::test {

// Moves the shown window near the screen's corner, waits until it is drawn and captures its frame from the
// X screen with ImageMagick's import into <folder>/<name>.png; stops the program when that fails.
void captureWindow(QWidget *window, const QString &folder, const QString &name);

} // namespace kavlo::test
