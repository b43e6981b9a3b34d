#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QSpinBox>

// Spin box of the kit. Its look comes from the style sheet, which selects it by class name.
class OvrSpinBox : public QSpinBox, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrSpinBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
