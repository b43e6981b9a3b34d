#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QComboBox>

// Combo box of the kit. Its look comes from the style sheet, which selects it by class name.
class OvrComboBox : public QComboBox, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrComboBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
