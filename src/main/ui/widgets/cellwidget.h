#pragma once

#include <QWidget>
#include <functional>

// One cell of the installed-products grid. All cells of a row share the row's object name; a click on any
// of them highlights the row, expands it and collapses every other row. The row's arrow link
// (OvrHyperlinkButton with the property "arrow") holds the expanded state; the widgets shown only while
// expanded carry the property "expandable" and are direct children of the cell's parent. The cell keeps no
// state of its own beyond the detail widget a row makes and the content an expandable cell builds, both when
// first shown.
class CellWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CellWidget(QWidget *parent = nullptr);

    // Applies the state of the row's arrow link after it was toggled: unlike a click, this collapses the
    // row when its link is now unchecked.
    void open();
    // Makes an expandable cell build its content the first time its row is expanded, not before: a row's
    // controls cost as much as the rest of it, and most rows are never expanded.
    void setContentBuilder(std::function<void(CellWidget *)> build);
    // Makes the row's expandable widget itself the first time the row is expanded: `make` places it beside
    // this cell and returns it. A hidden widget per row still costs its styling when the grid is shown.
    void setDetailMaker(std::function<QWidget *()> make);

protected:
    // `event` may be null: that is open().
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(CellWidget *)> m_build;
    std::function<QWidget *()> m_makeDetail;
};
