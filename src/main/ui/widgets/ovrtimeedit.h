#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QTimeEdit>

// Time edit of the kit. Its look comes from the style sheet, which selects it by class name.
class OvrTimeEdit : public QTimeEdit, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrTimeEdit(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
