#pragma once

#include "ui/widgets/ovrwidget.h"

#include <QColor>
#include <QLabel>

// The text link of the forms: one HTML link in the kit's font, reachable by Tab, activated by mouse or
// Space, with the kit's focus ring. With a checked text it becomes a toggle that shows an arrow before its
// text. Callers pass raw text and target; the link escapes both when it renders them.
class OvrHyperlinkButton : public QLabel, private OvrWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString checkedText READ checkedText WRITE setCheckedText NOTIFY checkedTextChanged)
    Q_PROPERTY(QString href READ href WRITE setHref NOTIFY hrefChanged)
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY toggled USER true)

public:
    explicit OvrHyperlinkButton(QWidget *parent = nullptr);
    OvrHyperlinkButton(const QString &text, QWidget *parent = nullptr);

    // The plain link text, not the label's HTML.
    QString text() const { return m_text; }
    QString checkedText() const { return m_checkedText; }
    QString href() const { return m_href; }
    bool isChecked() const { return m_checked; }
    QColor linkColor() const { return m_linkColor; }

    // A non-empty checked text makes the link checkable.
    void setCheckedText(const QString &checkedText);
    void setHref(const QString &href);
    void setChecked(bool checked);
    void setLinkColor(const QColor &color);
    // Hide the QWidget slots: only a change of the enabled state made through these re-renders the link.
    void setEnabled(bool enabled);
    void setDisabled(bool disabled);

    // A toggle's size is computed once for every toggle with the same text, font and frame: laying out its
    // HTML with the arrow picture is most of what a row of the products page costs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void setText(const QString &text);

Q_SIGNALS:
    void textChanged(const QString &newText);
    void checkedTextChanged(const QString &newCheckedText);
    void toggled(bool newValue);
    void hrefChanged(const QString &newHref);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private Q_SLOTS:
    void onLinkActivated(const QString &link);

private:
    void updateHtml();
    QSize cachedSizeHint(bool minimum) const;

    QString m_text;
    QString m_checkedText;
    bool m_checked = false;
    QString m_href;
    QColor m_linkColor;
};
