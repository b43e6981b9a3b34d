#include "ui/widgets/cellwidget.h"

#include "ui/widgets/ovrhyperlinkbutton.h"

#include <QScrollArea>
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
