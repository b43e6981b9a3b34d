#include "ui/widgets/elidetext.h"

#include <QLabel>

void setElidedText(QLabel *label, const QString &text, int width)
{
    // The style sheet may give the label its font.
    label->ensurePolished();
    setElidedText(label, text, width, label->fontMetrics());
}

void setElidedText(QLabel *label, const QString &text, int width, const QFontMetrics &metrics)
{
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}
