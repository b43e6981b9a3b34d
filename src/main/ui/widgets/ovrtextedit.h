#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QTextEdit>

// Text edit of the kit. The ring and border go on the frame around the viewport, so they are painted
// from the frame's own paint event rather than the viewport's.
class OvrTextEdit : public QTextEdit, private OvrWidget
{
    Q_OBJECT

public:
    explicit OvrTextEdit(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};
