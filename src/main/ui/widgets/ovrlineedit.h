#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QLineEdit>

// Line edit of the kit. Its look comes from the style sheet, which selects it by class name.
class OvrLineEdit : public QLineEdit, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrLineEdit(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
