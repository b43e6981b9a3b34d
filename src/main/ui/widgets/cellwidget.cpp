#include "ui/widgets/cellwidget.h"

#include "ui/widgets/ovrhyperlinkbutton.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <utility>

CellWidget::CellWidget(QWidget *parent) : QWidget(parent)
{
    // A plain widget, not a frame: a frame matches the style sheet's rules already when it is made, and the
    // grid has thousands of cells. The sheet's border and background are painted all the same.
    setAttribute(Qt::WA_StyledBackground);
}

void CellWidget::open()
{
    mouseReleaseEvent(nullptr);
}

void CellWidget::setContentBuilder(std::function<void(CellWidget *)> build)
{
    m_build = std::move(build);
}

void CellWidget::setDetailMaker(std::function<QWidget *()> make)
{
    m_makeDetail = std::move(make);
}

void CellWidget::setText(const QString &text, bool wordWrap)
{
    m_hasText = true;
    m_text = text;
    m_wrap = wordWrap;
    // The cell grows downwards as the layout's closing stretch made it, and a wrapped text asks for its height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    policy.setHeightForWidth(wordWrap && !text.isEmpty());
    setSizePolicy(policy);
    setAccessibleName(text);
    invalidateText();
}

void CellWidget::setTextMargins(int left, int top, int right, int bottom)
{
    m_margins[0] = left;
    m_margins[1] = top;
    m_margins[2] = right;
    m_margins[3] = bottom;
    invalidateText();
}

void CellWidget::invalidateText()
{
    m_hintsValid = false;
    m_hfwWidth = -1;
    if (m_hasText) {
        updateGeometry();
        update();
    }
}

int CellWidget::textFlags() const
{
    const Qt::LayoutDirection direction = m_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int flags = int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignTop)) | Qt::TextExpandTabs;
    if (m_wrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

QMargins CellWidget::textMargins() const
{
    // Resolved with the hints: the style sheet's style looks its rules up for every metric asked.
    minimumSizeHint();
    return m_resolvedMargins;
}

QSize CellWidget::textSize(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    const int flags = textFlags();
    // A wrapped text without a width tries narrower widths while it stays short, as a label does.
    const bool tryWidth = width < 0 && m_wrap;
    if (tryWidth)
        width = metrics.averageCharWidth() * 80;
    else if (width < 0)
        width = 2000;
    QRect bounds = metrics.boundingRect(0, 0, width, 2000, flags, m_text);
    if (tryWidth && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2)
        bounds = metrics.boundingRect(0, 0, width / 2, 2000, flags, m_text);
    if (tryWidth && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4)
        bounds = metrics.boundingRect(0, 0, width / 4, 2000, flags, m_text);
    return bounds.size();
}

int CellWidget::wrappedHeight(int width) const
{
    // A text that fits the width is laid out as on a line of its own, whatever the width.
    return width >= m_lineSize.width() ? m_lineSize.height() : textSize(width).height();
}

QSize CellWidget::sizeHint() const
{
    if (!m_hasText)
        return QWidget::sizeHint();
    minimumSizeHint();
    return m_sizeHint;
}

QSize CellWidget::minimumSizeHint() const
{
    if (!m_hasText)
        return QWidget::minimumSizeHint();
    if (m_hintsValid)
        return m_minimumSizeHint;
    ensurePolished();
    const QStyle::PixelMetric metrics[4] = { QStyle::PM_LayoutLeftMargin, QStyle::PM_LayoutTopMargin,
        QStyle::PM_LayoutRightMargin, QStyle::PM_LayoutBottomMargin };
    int resolved[4];
    for (int side = 0; side < 4; ++side)
        resolved[side] = m_margins[side] >= 0 ? m_margins[side] : style()->pixelMetric(metrics[side], nullptr, this);
    m_resolvedMargins = QMargins(resolved[0], resolved[1], resolved[2], resolved[3]);
    const QMargins around = m_resolvedMargins + contentsMargins();
    const QSize margins(around.left() + around.right(), around.top() + around.bottom());
    if (m_text.isEmpty()) {
        // A label never given a text keeps room for one average character of a line.
        const QFontMetrics metrics = fontMetrics();
        m_minimumSizeHint = m_sizeHint = QSize(metrics.averageCharWidth(), metrics.lineSpacing()) + margins;
        m_hintsValid = true;
        return m_minimumSizeHint;
    }
    // Without wrapping, the width to lay out at changes nothing.
    m_lineSize = textSize(QWIDGETSIZE_MAX);
    const QSize text = m_wrap ? textSize(-1) : m_lineSize;
    QSize minimum(m_wrap ? textSize(0).width() : m_lineSize.width(), qMin(m_lineSize.height(), text.height()));
    const QSize preferred = text.expandedTo(minimum);
    m_minimumSizeHint = minimum + margins;
    m_sizeHint = preferred + margins;
    if (m_wrap) {
        const QMargins own = contentsMargins();
        m_sizeHint.setHeight(wrappedHeight(preferred.width() + own.left() + own.right()) + margins.height());
    }
    m_hintsValid = true;
    return m_minimumSizeHint;
}

int CellWidget::heightForWidth(int width) const
{
    if (!m_hasText)
        return QWidget::heightForWidth(width);
    if (!m_wrap || m_text.isEmpty())
        return -1;
    if (width != m_hfwWidth) {
        const QMargins around = textMargins() + contentsMargins();
        const int textWidth = qMax(width - around.left() - around.right(), 0);
        m_hfwHeight = wrappedHeight(textWidth) + around.top() + around.bottom();
        m_hfwWidth = width;
    }
    return m_hfwHeight;
}

void CellWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_hasText || m_text.isEmpty())
        return;
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    const int direction = m_text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, contentsRect().marginsRemoved(textMargins()), textFlags() | direction,
            option.palette, isEnabled(), m_text, foregroundRole());
}

void CellWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        invalidateText();
    QWidget::changeEvent(event);
}

void CellWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const QString name = objectName();
    // The id selector colours every widget of the row. It is set on the row's own widgets and taken from the
    // previous row's: a sheet on the parent would restyle every widget of every row at each click.
    const auto highlight = [](const QString &row) {
        return QLatin1Char('#') + row + QStringLiteral(" {background-color: #ededed;}");
    };
    const auto siblings = parent->children();
    for (QObject *child : siblings) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget)
            continue;
        const QString sheet = widget->styleSheet();
        if (widget->objectName() == name) {
            if (sheet != highlight(name))
                widget->setStyleSheet(highlight(name));
        } else if (!sheet.isEmpty() && sheet == highlight(widget->objectName())) {
            widget->setStyleSheet(QString());
        }
    }

    bool expanded = false;
    const auto links = parent->findChildren<OvrHyperlinkButton *>();
    for (OvrHyperlinkButton *link : links) {
        if (!link->property("arrow").isValid())
            continue;
        if (link->objectName() != name) {
            link->setChecked(false);
        } else if (!event && !link->isChecked()) {
            expanded = false;
            link->setChecked(false);
        } else {
            link->setChecked(true);
            expanded = true;
            for (QWidget *w = this; w; w = w->parentWidget()) {
                if (auto *area = qobject_cast<QScrollArea *>(w)) {
                    area->ensureWidgetVisible(this, 50, 50);
                    break;
                }
            }
        }
    }

    if (expanded) {
        for (QObject *child : siblings) {
            auto *cell = qobject_cast<CellWidget *>(child);
            if (cell && cell->objectName() == name && cell->m_makeDetail) {
                if (QWidget *made = std::exchange(cell->m_makeDetail, nullptr)())
                    made->setStyleSheet(highlight(name));
            }
        }
    }

    const auto children = parent->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || !widget->property("expandable").isValid())
            continue;
        const bool shown = expanded && widget->objectName() == name;
        auto *cell = qobject_cast<CellWidget *>(widget);
        if (shown && cell && cell->m_build)
            std::exchange(cell->m_build, nullptr)(cell);
        widget->setVisible(shown);
    }
}
