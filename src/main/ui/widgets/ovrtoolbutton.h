#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QToolButton>

// Tool button of the kit, painted like the small push button. Its look comes from the style sheet, which selects it by
// class name.
class OvrToolButton : public QToolButton, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
