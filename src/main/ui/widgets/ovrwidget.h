#pragma once

#include <QColor>

class QPainter;
class QStyleOption;
class QWidget;

// Painting shared by the kit widgets: a focus ring and a thin state border, drawn on top of the
// widget's own style-sheet look inside the transparent border that the style sheet reserves for them.
class OvrWidget
{
public:
    explicit OvrWidget(QWidget *widget);
    virtual ~OvrWidget();

    // The ring in the kit's focus colour, shown whenever the option says the widget has focus, also
    // when the focus came by mouse.
    void paintFocus(QPainter &painter, const QStyleOption &option);
    void paintBorder(QPainter &painter, QColor color);

protected:
    // Border colours of a widget kind by state; disabled wins over pressed, pressed over hovered.
    struct BorderColors
    {
        QColor disabled;
        QColor pressed;
        QColor hovered;
        QColor normal;
    };
    static const BorderColors inputColors;
    static const BorderColors pushButtonColors;
    static const BorderColors defaultButtonColors;
    static const BorderColors smallButtonColors;

    // Ring and border over what the widget has just painted, the state read from `option`.
    void paintOver(const QStyleOption &option, const BorderColors &colors);

    QWidget *widget;
};
