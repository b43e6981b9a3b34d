/*
 * Searches every descendant push button of scope and clicks the first that is default, visible
 * within scope and enabled; a null scope or no such button gives false.
 */
#include "ui/widgets/defaultbutton.h"

#include <QPushButton>

bool clickDefaultButton(QWidget *scope)
{
    if (!scope)
        return false;
    const auto buttons = scope->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->isDefault() && button->isVisibleTo(scope) && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}
