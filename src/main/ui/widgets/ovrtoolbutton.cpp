/*
 * Tool button that paints the kit's focus ring and a border in the small-button colours over its
 * normal look.
 */
#include "ui/widgets/ovrtoolbutton.h"

#include <QStyleOption>

OvrToolButton::OvrToolButton(QWidget *parent) : QToolButton(parent), OvrWidget(this)
{ }

void OvrToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    paintOver(option, smallButtonColors);
}
