#include "elidetext.h"

#include <QLabel>

void setElidedText(QLabel *label, const QString &text, int width)
{
    // The style sheet may give the label its font.
    label->ensurePolished();
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}
