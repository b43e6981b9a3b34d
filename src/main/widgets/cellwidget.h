#pragma once

#include <QFrame>

// One cell of the installed-products grid. All cells of a row share the row's object name; a click on any
// of them highlights the row, expands it and collapses every other row. The row's arrow link
// (OvrHyperlinkButton with the property "arrow") holds the expanded state; the widgets shown only while
// expanded carry the property "expandable" and are direct children of the cell's parent. The cell keeps no
// state of its own.
class CellWidget : public QFrame
{
    Q_OBJECT

public:
    explicit CellWidget(QWidget *parent = nullptr);

    // Applies the state of the row's arrow link after it was toggled: unlike a click, this collapses the
    // row when its link is now unchecked.
    void open();

protected:
    // `event` may be null: that is open().
    void mouseReleaseEvent(QMouseEvent *event) override;
};
