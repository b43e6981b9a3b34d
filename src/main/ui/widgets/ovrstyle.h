#pragma once

#include <QProxyStyle>

// A proxy over the application's current style that draws focus rectangles only after a keyboard focus
// change, as a soft rounded red frame. Offered by the kit; the launcher keeps its own style.
class OvrStyle : public QProxyStyle
{
    Q_OBJECT

public:
    OvrStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
            const QWidget *widget = nullptr) const override;
};
