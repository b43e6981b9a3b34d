#include "ui/widgets/ovrtimeedit.h"

#include <QRegularExpression>
#include <QStyleOption>

OvrTimeEdit::OvrTimeEdit(QWidget *parent) : QTimeEdit(parent), OvrWidget(this)
{
    // The locale's short time, without seconds: some locales (C among them) show them, and no time the kit
    // edits has any.
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApP]*s+"));
    setDisplayFormat(locale().timeFormat(QLocale::ShortFormat).remove(seconds));
}

void OvrTimeEdit::paintEvent(QPaintEvent *event)
{
    QTimeEdit::paintEvent(event);
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    paintOver(option, inputColors);
}
