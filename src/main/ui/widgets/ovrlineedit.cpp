/*
 * Line edit that paints the kit's focus ring and input border over its normal painting.
 */
#include "ui/widgets/ovrlineedit.h"

#include <QStyleOption>

OvrLineEdit::OvrLineEdit(QWidget *parent) : QLineEdit(parent), OvrWidget(this)
{ }

void OvrLineEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QStyleOptionFrame option;
    initStyleOption(&option);
    paintOver(option, inputColors);
}
