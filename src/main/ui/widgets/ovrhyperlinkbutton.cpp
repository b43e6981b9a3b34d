/*
 * Renders a label as one HTML link built from plain text, target, colour and enabled state, and
 * rebuilds that HTML after every setter. A checkable link, one with a non-empty checked text,
 * shows an arrow before its text and flips its checked state when activated by a click or by
 * Space, emitting toggled. Size hints of checkable links come from one cache shared by all
 * instances. Painting adds only the kit's focus ring, and taking focus scrolls the nearest
 * enclosing scroll area to show the link.
 */
#include "ui/widgets/ovrhyperlinkbutton.h"

#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOption>

namespace {
// Placeholders %1 to %4 take the colour's red, green, blue and alpha, %5 the escaped target and %6
// the escaped shown text.
const QString enabledLink = QStringLiteral(
        "<a style='color: rgba(%1,%2,%3,%4); font-family: \"Source Sans 3\"; font-weight: 600;' href=\"%5\">%6</a>");
// A disabled link has no anchor, so nothing in it can be activated; %1 takes the shown text.
const QString disabledLink
        = QStringLiteral("<span style='color: black; font-family: \"Source Sans 3\"; font-weight: 600;'>%1</span>");
const QString upArrow = QStringLiteral(":/pixmaps/arrow_up.svg");
const QString downArrow = QStringLiteral(":/pixmaps/arrow_down.svg");

// The arrow of an enabled checkable link is a link to the same target, so a click on it activates the link.
QString enabledArrow(const QString &image)
{
    // The literal %5 is filled by the same arg() call that fills enabledLink, so the arrow's
    // anchor gets the link's target.
    return QStringLiteral("<a href=\"%5\"><img src='") + image
            + QStringLiteral("' style='vertical-align:middle;' /></a> ");
}

QString disabledArrow(const QString &image)
{
    return QStringLiteral("<span><img src='") + image + QStringLiteral("' style='vertical-align:middle;' /></span> ");
}

QScrollArea *nearestScrollArea(QWidget *widget)
{
    // Starts at the widget itself and returns the closest ancestor that is a scroll area, or null.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            return area;
    }
    return nullptr;
}
} // namespace

OvrHyperlinkButton::OvrHyperlinkButton(QWidget *parent) : OvrHyperlinkButton(QString(), parent)
{ }

OvrHyperlinkButton::OvrHyperlinkButton(const QString &text, QWidget *parent)
    : QLabel(parent), OvrWidget(this), m_text(text), m_linkColor(0, 101, 179, 255)
{
    // The mouse activates links; Space is handled in keyReleaseEvent and Tab reach comes from the
    // focus policy.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QLabel::linkActivated, this, &OvrHyperlinkButton::onLinkActivated);
    updateHtml();
}

void OvrHyperlinkButton::setText(const QString &text)
{
    m_text = text;
    Q_EMIT textChanged(text);
    updateHtml();
}

void OvrHyperlinkButton::setCheckedText(const QString &checkedText)
{
    m_checkedText = checkedText;
    Q_EMIT checkedTextChanged(checkedText);
    updateHtml();
}

void OvrHyperlinkButton::setHref(const QString &href)
{
    m_href = href;
    Q_EMIT hrefChanged(href);
    updateHtml();
}

void OvrHyperlinkButton::setChecked(bool checked)
{
    m_checked = checked;
    Q_EMIT toggled(checked);
    updateHtml();
}

void OvrHyperlinkButton::setLinkColor(const QColor &color)
{
    m_linkColor = color;
    updateHtml();
}

void OvrHyperlinkButton::setEnabled(bool enabled)
{
    QLabel::setEnabled(enabled);
    updateHtml();
}

void OvrHyperlinkButton::setDisabled(bool disabled)
{
    QLabel::setDisabled(disabled);
    updateHtml();
}

void OvrHyperlinkButton::updateHtml()
{
    // An empty target becomes "#" so the label still renders an anchor that can be activated.
    const QString target = (m_href.isEmpty() ? QStringLiteral("#") : m_href).toHtmlEscaped();
    const bool checkable = !m_checkedText.isEmpty();
    // A toggle shows its checked text while checked; a plain link always shows its text.
    const QString shown = (checkable && m_checked ? m_checkedText : m_text).toHtmlEscaped();
    const QString arrow = m_checked ? upArrow : downArrow;
    QString html;
    if (isEnabled()) {
        const QString templ = checkable ? enabledArrow(arrow) + enabledLink : enabledLink;
        // QString::arg with several arguments fills %1 to %6 in order, and every %5, in the arrow
        // and in the link, gets the target.
        html = templ.arg(QString::number(m_linkColor.red()), QString::number(m_linkColor.green()),
                QString::number(m_linkColor.blue()), QString::number(m_linkColor.alpha()), target, shown);
    } else {
        const QString templ = checkable ? disabledArrow(arrow) + disabledLink : disabledLink;
        html = templ.arg(shown);
    }
    // QLabel::setText is called directly because this class's own setText only stores the plain
    // text and comes back here.
    QLabel::setText(html);
}

QSize OvrHyperlinkButton::sizeHint() const
{
    return cachedSizeHint(false);
}

QSize OvrHyperlinkButton::minimumSizeHint() const
{
    return cachedSizeHint(true);
}

QSize OvrHyperlinkButton::cachedSizeHint(bool minimum) const
{
    // Only toggles share their text; a location link's host is its own.
    if (m_checkedText.isEmpty())
        return minimum ? QLabel::minimumSizeHint() : QLabel::sizeHint();
    // Polished first so a font given by the style sheet is part of the key.
    ensurePolished();
    // Everything QLabel's hints depend on for a label that does not wrap.
    const QMargins margins = contentsMargins();
    const QString key = QStringList{ QLabel::text(), font().key(), QString::number(margin()), QString::number(indent()),
        QString::number(int(alignment())), QString::number(frameWidth()), QString::number(margins.left()),
        QString::number(margins.top()), QString::number(margins.right()), QString::number(margins.bottom()),
        QString::number(wordWrap()), QString::number(devicePixelRatioF()), QString::number(quintptr(style())) }
                                .join(QLatin1Char('\x1f'));
    // Shared by every instance; each entry holds the size hint and the minimum size hint, computed
    // together on a miss.
    static QHash<QString, std::pair<QSize, QSize>> hints;
    auto found = hints.constFind(key);
    if (found == hints.constEnd()) {
        // More than 64 keys empties the whole cache before the new entry goes in, so it never
        // holds more than 65.
        if (hints.size() > 64)
            hints.clear();
        found = hints.insert(key, { QLabel::sizeHint(), QLabel::minimumSizeHint() });
    }
    return minimum ? found->second : found->first;
}

// Plain links ignore activation here and leave it to the form's slots; a toggle flips its state,
// emits toggled and re-renders.
void OvrHyperlinkButton::onLinkActivated(const QString &)
{
    if (m_checkedText.isEmpty())
        return;
    m_checked = !m_checked;
    Q_EMIT toggled(m_checked);
    updateHtml();
}

// Space activates the link as a click does; the form's own slots receive an empty target then.
void OvrHyperlinkButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        Q_EMIT linkActivated(QString());
        return;
    }
    QLabel::keyReleaseEvent(event);
}

void OvrHyperlinkButton::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    // Margins of 50 pixels keep the focused link away from the area's edges.
    if (QScrollArea *area = nearestScrollArea(this))
        area->ensureWidgetVisible(this, 50, 50);
}

void OvrHyperlinkButton::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QStyleOptionFrame option;
    initStyleOption(&option);
    QPainter painter(this);
    // Only the focus ring is painted; links get no state border.
    paintFocus(painter, option);
}
