#pragma once

#include <QObject>

class QWidget;

namespace kavlo::test {

// Gives the application the launcher's look as its entry point does: the Fusion style, the two embedded
// fonts and the style sheet from the resources. Stops the test program when a resource is missing.
void applyLauncherLook();

// Base of widget tests that look at the launcher's look: it is applied once, and every test function gets a fresh
// 400 x 200 window with a horizontal layout in `window`, shown and active, the pointer resting in its far corner
// where no widget of the test will lie; the window is deleted after the function.
class LauncherLook : public QObject
{
    Q_OBJECT

protected:
    QWidget *window = nullptr;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
};

} // namespace kavlo::test
