/*
 * Push button that paints the kit's focus ring and a border in the small-button colours over its
 * normal look.
 */
#include "ui/widgets/ovrsmallpushbutton.h"

#include <QStyleOption>

OvrSmallPushButton::OvrSmallPushButton(QWidget *parent) : QPushButton(parent), OvrWidget(this)
{ }

OvrSmallPushButton::OvrSmallPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), OvrWidget(this)
{ }

void OvrSmallPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    paintOver(option, smallButtonColors);
}
