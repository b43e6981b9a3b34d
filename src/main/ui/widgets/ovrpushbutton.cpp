/*
 * Push button that paints the kit's focus ring and a state border over its normal look, using the
 * default button's colours while it is default.
 */
#include "ui/widgets/ovrpushbutton.h"

#include <QStyleOption>

OvrPushButton::OvrPushButton(QWidget *parent) : QPushButton(parent), OvrWidget(this)
{ }

OvrPushButton::OvrPushButton(const QString &text, QWidget *parent) : QPushButton(text, parent), OvrWidget(this)
{ }

void OvrPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    paintOver(option, isDefault() ? defaultButtonColors : pushButtonColors);
}
