#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QPushButton>

// Push button of the kit; the default button has a border colour set of its own. Its look comes from the style sheet,
// which selects it by class name.
class OvrPushButton : public QPushButton, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrPushButton(QWidget *parent = nullptr);
    explicit OvrPushButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
