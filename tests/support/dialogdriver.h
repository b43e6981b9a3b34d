#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace kavlo::test {

// Acts on a shown dialog as its user would: "Return" and "Escape" press that key in the widget holding the
// keyboard focus (the dialog when none of its children has it), "close" asks the window system to close
// the window, and any other text clicks the dialog's button of that object name (the test fails when
// there is none, or it is hidden).
void actOn(QDialog *dialog, const QString &action);

// Runs the dialog's exec() and does `action` on it once it is shown; returns exec()'s result, or -1 when the
// dialog was still open a moment after the action (it is then closed with done(-1)).
int execWith(QDialog &dialog, const QString &action);

// Runs the dialog's exec(), notes which widget holds the keyboard focus once the dialog is up and active,
// and rejects it. Null when nothing has the focus.
QWidget *focusWhenShown(QDialog &dialog);

} // namespace kavlo::test
