#pragma once

class QWidget;

// Return and Enter for a window that is no dialog: clicks the default push button below `scope` that is shown
// and enabled. False when there is none, so the key goes on unused.
bool clickDefaultButton(QWidget *scope);
