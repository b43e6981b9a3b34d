/*
 * Combo box that paints the kit's focus ring and input border over its normal painting.
 */
#include "ui/widgets/ovrcombobox.h"

#include <QStyleOption>

OvrComboBox::OvrComboBox(QWidget *parent) : QComboBox(parent), OvrWidget(this)
{ }

void OvrComboBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    paintOver(option, inputColors);
}
