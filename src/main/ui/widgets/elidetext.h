#pragma once

#include <QString>

class QFontMetrics;
class QLabel;

// A text cut with an ellipsis to at most a width, and the tooltip that goes with it: the whole text when it
// was cut, else none.
struct ElidedText
{
    QString shown;
    QString toolTip;
};

// `text` cut to at most `width` pixels of the font of `metrics`. For names from outside that would otherwise
// push their neighbours out of view.
ElidedText elideText(const QString &text, int width, const QFontMetrics &metrics);
// Shows `text` in `label` cut with an ellipsis to at most `width` pixels of the label's font; a cut text is
// whole in the label's tooltip.
void setElidedText(QLabel *label, const QString &text, int width);
