/*
 * Elides a text at the right with an ellipsis and pairs it with a tooltip; setElidedText applies
 * both to a label after polishing it.
 */
#include "ui/widgets/elidetext.h"

#include <QLabel>

ElidedText elideText(const QString &text, int width, const QFontMetrics &metrics)
{
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    // Comparing the result with the input tells whether anything was cut; an uncut text gets an
    // empty tooltip, clearing any earlier one.
    return { shown, shown == text ? QString() : text };
}

void setElidedText(QLabel *label, const QString &text, int width)
{
    // The style sheet may give the label its font.
    label->ensurePolished();
    const ElidedText elided = elideText(text, width, label->fontMetrics());
    label->setText(elided.shown);
    label->setToolTip(elided.toolTip);
}
