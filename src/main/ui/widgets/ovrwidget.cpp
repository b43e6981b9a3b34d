#include "ui/widgets/ovrwidget.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace {
// Shared with the style sheet's focus rules.
const QColor focusColor(0xFF, 0xBF, 0x47);
} // namespace

const OvrWidget::BorderColors OvrWidget::inputColors{ QColor(0x8D, 0x8D, 0x8D), QColor(0x8D, 0x8D, 0x8D),
    QColor(0x8D, 0x8D, 0x8D), QColor(0x8D, 0x8D, 0x8D) };
const OvrWidget::BorderColors OvrWidget::pushButtonColors{ QColor(0xF6, 0xF6, 0xF6), QColor(0xA6, 0xA6, 0xA6),
    QColor(0xC9, 0xC9, 0xC9), QColor(0xED, 0xED, 0xED) };
const OvrWidget::BorderColors OvrWidget::defaultButtonColors{ QColor(0xB9, 0xB7, 0xD6), QColor(0x39, 0x37, 0x57),
    QColor(0x50, 0x4E, 0x79), QColor(0x73, 0x6F, 0xAD) };
const OvrWidget::BorderColors OvrWidget::smallButtonColors{ QColor(0xEA, 0xEA, 0xEA), QColor(0xA6, 0xA6, 0xA6),
    QColor(0xC9, 0xC9, 0xC9), QColor(0xD4, 0xD4, 0xD4) };

OvrWidget::OvrWidget(QWidget *widget) : widget(widget)
{ }

OvrWidget::~OvrWidget() = default;

// The ring (5 px) and the border (2 px) both lie in the 6-pixel transparent border of the style sheet;
// the border is drawn last and so stays whole where the two meet. Without antialiasing both stay crisp.
void OvrWidget::paintFocus(QPainter &painter, const QStyleOption &option)
{
    if (!(option.state & QStyle::State_HasFocus))
        return;
    painter.setPen(QPen(focusColor, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(QRect(2, 2, widget->width() - 4, widget->height() - 4), 4, 4, Qt::AbsoluteSize);
}

void OvrWidget::paintBorder(QPainter &painter, QColor color)
{
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(QRect(5, 5, widget->width() - 10, widget->height() - 10), 2, 2, Qt::AbsoluteSize);
}

void OvrWidget::paintOver(const QStyleOption &option, const BorderColors &colors)
{
    QPainter painter(widget);
    paintFocus(painter, option);
    if (!(option.state & QStyle::State_Enabled))
        paintBorder(painter, colors.disabled);
    else if (option.state & QStyle::State_Sunken)
        paintBorder(painter, colors.pressed);
    else if (option.state & QStyle::State_MouseOver)
        paintBorder(painter, colors.hovered);
    else
        paintBorder(painter, colors.normal);
}
