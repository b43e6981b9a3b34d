/*
 * Text edit that paints the kit's focus ring and input border after the base class has handled
 * each Paint event sent to the frame widget itself.
 */
#include "ui/widgets/ovrtextedit.h"

#include <QEvent>
#include <QStyleOption>

OvrTextEdit::OvrTextEdit(QWidget *parent) : QTextEdit(parent), OvrWidget(this)
{ }

bool OvrTextEdit::event(QEvent *event)
{
    const bool result = QTextEdit::event(event);
    if (event->type() == QEvent::Paint) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        paintOver(option, inputColors);
    }
    return result;
}
