/*
 * Spin box that paints the kit's focus ring and input border over its normal painting.
 */
#include "ui/widgets/ovrspinbox.h"

#include <QStyleOption>

OvrSpinBox::OvrSpinBox(QWidget *parent) : QSpinBox(parent), OvrWidget(this)
{ }

void OvrSpinBox::paintEvent(QPaintEvent *event)
{
    QSpinBox::paintEvent(event);
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    paintOver(option, inputColors);
}
