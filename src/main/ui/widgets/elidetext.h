#pragma once

class QFontMetrics;
class QLabel;
class QString;

// Shows `text` in `label` cut with an ellipsis to at most `width` pixels of the label's font; a cut text is
// whole in the label's tooltip. For names from outside that would otherwise push their neighbours out of view.
void setElidedText(QLabel *label, const QString &text, int width);
// The same with the metrics of the label's font given: for many labels of one font, each polished only once.
void setElidedText(QLabel *label, const QString &text, int width, const QFontMetrics &metrics);
