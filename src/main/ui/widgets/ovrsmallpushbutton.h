#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QPushButton>

// Smaller push button of the kit, for secondary actions. Its look comes from the style sheet, which selects it by class
// name.
class OvrSmallPushButton : public QPushButton, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrSmallPushButton(QWidget *parent = nullptr);
    explicit OvrSmallPushButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
