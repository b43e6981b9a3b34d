#include "ui/widgets/ovrstyle.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>

// A proxy owns and deletes its base style, so it gets a fresh instance of the application's style
// rather than the instance that the application itself owns.
OvrStyle::OvrStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{ }

void OvrStyle::drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto *focus = qstyleoption_cast<const QStyleOptionFocusRect *>(option);
    if (!focus || !(focus->state & State_KeyboardFocusChange))
        return;
    const QRect r = focus->rect;
    QColor edge(Qt::red);
    edge.setAlpha(80);
    QColor fill(Qt::red);
    fill.setAlpha(30);
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, fill.lighter(160));
    gradient.setColorAt(1, fill);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(0.5, 0.5);
    painter->setPen(edge.darker(120));
    painter->setBrush(gradient);
    painter->drawRoundedRect(QRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()), 1, 1);
    painter->restore();
}
