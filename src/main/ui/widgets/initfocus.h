#pragma once

class QWidget;

// Gives `widget` itself, not one of its children, the keyboard focus. Forms call it on themselves when
// they are built or shown, so that the first Tab goes to their first input and no button is pre-focused.
void initFocus(QWidget *widget);
