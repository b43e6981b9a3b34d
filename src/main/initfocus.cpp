/*
 * Walks the focus chain once around from the widget, giving focus to the first fit candidate.
 */
#include "initfocus.h"

#include <QWidget>

namespace {
bool takesFocus(QWidget *candidate, QWidget *root)
{
    // Visibility is judged relative to the root, so children of a form not yet shown still count.
    return (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled()
            && (candidate == root || candidate->isVisibleTo(root));
}
} // namespace

void initFocus(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *candidate = widget;
    do {
        // The chain leads outside the widget's subtree too; isAncestorOf keeps the choice inside
        // it.
        if (takesFocus(candidate, widget) && (candidate == widget || widget->isAncestorOf(candidate))) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
        candidate = candidate->nextInFocusChain();
    } while (candidate && candidate != widget);
}
