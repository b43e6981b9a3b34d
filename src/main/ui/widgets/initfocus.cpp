/*
 * Focuses the widget itself with OtherFocusReason; a null widget is ignored.
 */
#include "ui/widgets/initfocus.h"

#include <QWidget>

void initFocus(QWidget *widget)
{
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}
