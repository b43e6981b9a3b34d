/*
 * A time edit that paints its base look first and then the OvrWidget overlay, in input colours.
 */
#include "ovrtimeedit.h"

#include <QStyleOption>

OvrTimeEdit::OvrTimeEdit(QWidget *parent) : QTimeEdit(parent), OvrWidget(this)
{ }

void OvrTimeEdit::paintEvent(QPaintEvent *event)
{
    QTimeEdit::paintEvent(event);
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    paintOver(option, inputColors);
}
