#pragma once

class QWidget;

// Gives the keyboard focus to the first widget in the focus chain of `widget` (itself included) that
// takes focus by Tab and is enabled and not hidden within it. Meant for a form about to be shown.
void initFocus(QWidget *widget);
