#pragma once

class QLabel;
class QString;

// Shows `text` in `label` cut with an ellipsis to at most `width` pixels of the label's font; a cut text is
// whole in the label's tooltip. For names from outside that would otherwise push their neighbours out of view.
void setElidedText(QLabel *label, const QString &text, int width);
