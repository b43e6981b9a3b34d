#pragma once

#include <QWidget>
#include <functional>

// One cell of the installed-products grid. All cells of a row share the row's object name; a click on any
// of them highlights the row, expands it and collapses every other row. The row's arrow link
// (OvrHyperlinkButton with the property "arrow") holds the expanded state; the widgets shown only while
// expanded carry the property "expandable" and are direct children of the cell's parent. The cell keeps no
// state of its own beyond its text, the detail widget a row makes and the content an expandable cell builds,
// both when first shown.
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

    // Shows plain text at the cell's top left exactly as a top-left aligned label alone in a layout of the cell
    // would, with the layout's margins, but without that label and layout: a grid of thousands of cells pays
    // for every child widget's styling and for every layout when it is shown. A wrapped text gives the cell a
    // height for its width; the text is also the cell's accessible name.
    void setText(const QString &text, bool wordWrap = false);
    QString text() const { return m_text; }
    bool wordWrap() const { return m_wrap; }
    // The text's margins as a layout's contents margins: -1 is the style's margin.
    void setTextMargins(int left, int top, int right, int bottom);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    // `event` may be null: that is open().
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textFlags() const;
    QMargins textMargins() const;
    // The size of the text laid out in `width` pixels, as a label computes it: -1 is the label's own choice.
    QSize textSize(int width) const;
    // The height of the wrapped text laid out in `width` pixels; needs the hints made.
    int wrappedHeight(int width) const;
    void invalidateText();

    bool m_hasText = false;
    bool m_wrap = false;
    QString m_text;
    int m_margins[4] = { -1, -1, -1, -1 };
    mutable bool m_hintsValid = false;
    mutable QMargins m_resolvedMargins;
    mutable QSize m_sizeHint;
    mutable QSize m_minimumSizeHint;
    // The text laid out without a width to wrap at: a wrapped text that fits is laid out just so.
    mutable QSize m_lineSize;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = -1;
    std::function<void(CellWidget *)> m_build;
    std::function<QWidget *()> m_makeDetail;
};
