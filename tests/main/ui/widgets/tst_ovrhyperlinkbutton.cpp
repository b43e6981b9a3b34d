/*
 * Tests OvrHyperlinkButton by reading the HTML it sets as its QLabel text. The helpers build the
 * expected markup: a coloured anchor when enabled, a black span when disabled, and an up or down
 * arrow image before the text when a checked text makes the link a toggle. Other tests cover
 * escaping, setters emitting for unchanged values, property access, link colour, toggling on
 * activation, Space activation, the target delivered on click, size hints, and the focus ring once
 * the link is scrolled into view.
 */
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/widgets/ovrhyperlinkbutton.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <memory>

using namespace kavlo::test;

namespace {

// %1 takes the colour as comma-separated r,g,b,a values; blue below is the colour a new link
// reports.
const QString linkStyle = QStringLiteral("color: rgba(%1); font-family: \"Source Sans 3\"; font-weight: 600;");
const QString blackStyle = QStringLiteral("color: black; font-family: \"Source Sans 3\"; font-weight: 600;");

QString link(const QString &rgba, const QString &target, const QString &text)
{
    return QStringLiteral("<a style='") + linkStyle.arg(rgba) + QStringLiteral("' href=\"") + target
            + QStringLiteral("\">") + text + QStringLiteral("</a>");
}

QString plain(const QString &text)
{
    return QStringLiteral("<span style='") + blackStyle + QStringLiteral("'>") + text + QStringLiteral("</span>");
}

// The arrow is its own anchor with the same target, followed by a space before the text's anchor.
QString arrowLink(const QString &image, const QString &target)
{
    return QStringLiteral("<a href=\"") + target + QStringLiteral("\"><img src='") + image
            + QStringLiteral("' style='vertical-align:middle;' /></a> ");
}

// A disabled toggle keeps the arrow image but puts it in a span, without any anchor.
QString arrowSpan(const QString &image)
{
    return QStringLiteral("<span><img src='") + image + QStringLiteral("' style='vertical-align:middle;' /></span> ");
}

const QString up = QStringLiteral(":/pixmaps/arrow_up.svg");
const QString down = QStringLiteral(":/pixmaps/arrow_down.svg");
const QString blue = QStringLiteral("0,101,179,255");

// The label's own text: the HTML that the link rendered.
QString html(const OvrHyperlinkButton &button)
{
    // QLabel::text() is called explicitly because the button's own text() returns the raw text,
    // not the markup.
    return button.QLabel::text();
}

} // namespace

class TestOvrHyperlinkButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyLauncherLook(); }

    void templates_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("checkedText");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("expected");

        // Each row sets the checked text, the checked state and the enabled state on a link to the
        // same target. The arrow appears only with a non-empty checked text, and the checked text
        // replaces the text only while checked.
        QTest::newRow("enabled plain") << true << QString() << false
                                       << link(blue, QStringLiteral("https://orvena.sk/a"),
                                                  QStringLiteral("orvena.sk"));
        QTest::newRow("disabled plain") << false << QString() << false << plain(QStringLiteral("orvena.sk"));
        QTest::newRow("enabled checked") << true << QStringLiteral("Menej") << true
                                         << arrowLink(up, QStringLiteral("https://orvena.sk/a"))
                        + link(blue, QStringLiteral("https://orvena.sk/a"), QStringLiteral("Menej"));
        QTest::newRow("enabled unchecked") << true << QStringLiteral("Menej") << false
                                           << arrowLink(down, QStringLiteral("https://orvena.sk/a"))
                        + link(blue, QStringLiteral("https://orvena.sk/a"), QStringLiteral("orvena.sk"));
        QTest::newRow("disabled checked")
                << false << QStringLiteral("Menej") << true << arrowSpan(up) + plain(QStringLiteral("Menej"));
        QTest::newRow("disabled unchecked")
                << false << QStringLiteral("Menej") << false << arrowSpan(down) + plain(QStringLiteral("orvena.sk"));
        // A checked state without a checked text is no toggle: no arrow, the plain text.
        QTest::newRow("checked but not checkable")
                << true << QString() << true
                << link(blue, QStringLiteral("https://orvena.sk/a"), QStringLiteral("orvena.sk"));
    }

    void templates()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, checkedText);
        QFETCH(bool, checked);
        QFETCH(QString, expected);

        OvrHyperlinkButton button(QStringLiteral("orvena.sk"), nullptr);
        button.setHref(QStringLiteral("https://orvena.sk/a"));
        button.setCheckedText(checkedText);
        button.setChecked(checked);
        button.setEnabled(enabled);
        QCOMPARE(html(button), expected);
        // The format stays AutoText, so the label takes the markup as rich text from its content.
        QCOMPARE(button.textFormat(), Qt::AutoText);
        QVERIFY(Qt::mightBeRichText(html(button)));
    }

    void constructedLinkUsesTheDefaults()
    {
        OvrHyperlinkButton button(QStringLiteral("Viac"), nullptr);
        QCOMPARE(button.text(), QStringLiteral("Viac"));
        QCOMPARE(button.linkColor(), QColor(0, 101, 179, 255));
        // With no href set, the anchor targets "#".
        QCOMPARE(html(button), link(blue, QStringLiteral("#"), QStringLiteral("Viac")));
        QCOMPARE(button.focusPolicy(), Qt::TabFocus);
        QCOMPARE(button.textInteractionFlags(), Qt::LinksAccessibleByMouse);
        QVERIFY(!button.isChecked());
        QCOMPARE(button.metaObject()->userProperty().name(), "checked");
    }

    void escapesTextAndTarget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("escapedText");
        QTest::addColumn<QString>("escapedTarget");
        // The markup row escapes <, >, & and double quotes in both text and target. The percent
        // row shows that %1 and %5 are left exactly as given.
        QTest::newRow("markup") << QStringLiteral("<b>Tom & \"Jerry\"</b>") << QStringLiteral("https://a/?x=\"><i>")
                                << QStringLiteral("&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;")
                                << QStringLiteral("https://a/?x=&quot;&gt;&lt;i&gt;");
        QTest::newRow("query") << QStringLiteral("a.sk") << QStringLiteral("https://a.sk/v.xml?x=1&y=2")
                               << QStringLiteral("a.sk") << QStringLiteral("https://a.sk/v.xml?x=1&amp;y=2");
        QTest::newRow("percent") << QStringLiteral("100%1") << QStringLiteral("https://a/%5") << QStringLiteral("100%1")
                                 << QStringLiteral("https://a/%5");
    }

    void escapesTextAndTarget()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QFETCH(QString, escapedText);
        QFETCH(QString, escapedTarget);

        OvrHyperlinkButton button(text, nullptr);
        button.setHref(target);
        QCOMPARE(html(button), link(blue, escapedTarget, escapedText));
        button.setEnabled(false);
        QCOMPARE(html(button), plain(escapedText));
        // The getters keep the raw values.
        QCOMPARE(button.text(), text);
        QCOMPARE(button.href(), target);
    }

    void shownTextIsLiteral()
    {
        OvrHyperlinkButton button(QStringLiteral("<b>a & b</b>"), nullptr);
        QTextDocument document;
        document.setHtml(html(button));
        // Loading the HTML back into a document gives the raw text, so markup inside the text is
        // shown literally.
        QCOMPARE(document.toPlainText(), QStringLiteral("<b>a & b</b>"));
    }

    void settersEmitEvenWhenUnchanged()
    {
        OvrHyperlinkButton button(nullptr);
        QSignalSpy text(&button, &OvrHyperlinkButton::textChanged);
        QSignalSpy checkedText(&button, &OvrHyperlinkButton::checkedTextChanged);
        QSignalSpy href(&button, &OvrHyperlinkButton::hrefChanged);
        QSignalSpy toggled(&button, &OvrHyperlinkButton::toggled);
        // Setting an equal value twice still emits twice, as counted below for text, href and
        // checked. The toggle ends with the arrow up and the checked text shown.
        button.setText(QStringLiteral("a"));
        button.setText(QStringLiteral("a"));
        button.setCheckedText(QStringLiteral("b"));
        button.setHref(QStringLiteral("c"));
        button.setHref(QStringLiteral("c"));
        button.setChecked(true);
        button.setChecked(true);
        QCOMPARE(text.size(), 2);
        QCOMPARE(text.last().at(0).toString(), QStringLiteral("a"));
        QCOMPARE(checkedText.size(), 1);
        QCOMPARE(href.size(), 2);
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(toggled.last().at(0).toBool(), true);
        QCOMPARE(html(button),
                arrowLink(up, QStringLiteral("c")) + link(blue, QStringLiteral("c"), QStringLiteral("b")));
    }

    void propertiesReachTheLink()
    {
        OvrHyperlinkButton button(nullptr);
        QVERIFY(button.setProperty("text", QStringLiteral("Viac")));
        QVERIFY(button.setProperty("checkedText", QStringLiteral("Menej")));
        QVERIFY(button.setProperty("href", QStringLiteral("#more")));
        QVERIFY(button.setProperty("checked", true));
        QCOMPARE(button.property("text").toString(), QStringLiteral("Viac"));
        QCOMPARE(html(button),
                arrowLink(up, QStringLiteral("#more")) + link(blue, QStringLiteral("#more"), QStringLiteral("Menej")));
    }

    void linkColour()
    {
        OvrHyperlinkButton button(QStringLiteral("x"), nullptr);
        QSignalSpy any(&button, &OvrHyperlinkButton::textChanged);
        // A new link colour re-renders the HTML with the new rgba but does not emit textChanged.
        button.setLinkColor(QColor(76, 44, 146));
        QCOMPARE(html(button), link(QStringLiteral("76,44,146,255"), QStringLiteral("#"), QStringLiteral("x")));
        QCOMPARE(any.size(), 0);
    }

    void activationTogglesACheckableLink()
    {
        OvrHyperlinkButton button(QStringLiteral("Viac"), nullptr);
        button.setCheckedText(QStringLiteral("Menej"));
        QSignalSpy toggled(&button, &OvrHyperlinkButton::toggled);
        for (int i = 0; i < 3; ++i) {
            Q_EMIT button.linkActivated(QStringLiteral("#"));
            // Starting unchecked, activations 0, 1 and 2 leave the link checked, unchecked and
            // checked again.
            const bool checked = i % 2 == 0;
            QCOMPARE(button.isChecked(), checked);
            QCOMPARE(html(button),
                    arrowLink(checked ? up : down, QStringLiteral("#"))
                            + link(blue, QStringLiteral("#"),
                                    checked ? QStringLiteral("Menej") : QStringLiteral("Viac")));
        }
        QCOMPARE(toggled.size(), 3);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        QCOMPARE(toggled.at(2).at(0).toBool(), true);
    }

    // Toggles of one text and font share their computed size; each size is still the one the label computes
    // for its own text and font.
    void toggleSizeIsTheLabelsOwn()
    {
        const auto toggle = [] {
            auto *button = new OvrHyperlinkButton(QStringLiteral("Viac"), nullptr);
            button->setCheckedText(QStringLiteral("Menej"));
            return button;
        };
        std::unique_ptr<OvrHyperlinkButton> collapsed(toggle());
        std::unique_ptr<OvrHyperlinkButton> expanded(toggle());
        std::unique_ptr<OvrHyperlinkButton> large(toggle());
        expanded->setChecked(true);
        // The look's sheet gives the link its font.
        large->setStyleSheet(QStringLiteral("font-size: 40px;"));
        // collapsed is checked twice, so a size shared between toggles is checked again after the
        // other two.
        for (OvrHyperlinkButton *button : { collapsed.get(), expanded.get(), large.get(), collapsed.get() }) {
            QCOMPARE(button->sizeHint(), button->QLabel::sizeHint());
            QCOMPARE(button->minimumSizeHint(), button->QLabel::minimumSizeHint());
        }
        QVERIFY(expanded->sizeHint().width() > collapsed->sizeHint().width());
        QVERIFY(large->sizeHint().height() > collapsed->sizeHint().height());
    }

    void activationLeavesAPlainLinkAlone()
    {
        OvrHyperlinkButton button(QStringLiteral("Viac"), nullptr);
        QSignalSpy toggled(&button, &OvrHyperlinkButton::toggled);
        // Without a checked text the link is no toggle: activation changes nothing and emits no
        // toggled.
        Q_EMIT button.linkActivated(QStringLiteral("#"));
        QVERIFY(!button.isChecked());
        QCOMPARE(toggled.size(), 0);
    }

    void spaceActivates_data()
    {
        QTest::addColumn<bool>("checkable");
        QTest::newRow("checkable") << true;
        QTest::newRow("plain") << false;
    }

    void spaceActivates()
    {
        QFETCH(bool, checkable);
        QWidget window;
        auto *button = new OvrHyperlinkButton(QStringLiteral("Viac"), &window);
        if (checkable)
            button->setCheckedText(QStringLiteral("Menej"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy activated(button, &QLabel::linkActivated);
        // Space, with the focus on the link, emits one activation with an empty string and toggles
        // a checkable link. Another key such as A emits nothing.
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QString());
        QCOMPARE(button->isChecked(), checkable);
        QTest::keyClick(button, Qt::Key_A);
        QCOMPARE(activated.size(), 1);
    }

    void clickDeliversTheTarget_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("delivered");
        // An empty href is delivered as "#", the anchor's target. An href containing & arrives
        // unescaped even though the HTML holds &amp;.
        QTest::newRow("empty") << QString() << QStringLiteral("#");
        QTest::newRow("url") << QStringLiteral("https://orvena.sk/?a=1&b=2")
                             << QStringLiteral("https://orvena.sk/?a=1&b=2");
    }

    void clickDeliversTheTarget()
    {
        QFETCH(QString, href);
        QFETCH(QString, delivered);
        QWidget window;
        auto *button = new OvrHyperlinkButton(QStringLiteral("Umiestnenie produktu"), &window);
        button->setHref(href);
        button->adjustSize();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy activated(button, &QLabel::linkActivated);
        // A point 10 px into the contents at mid-height lies on the link text, so the click hits
        // the anchor.
        const QPoint onText(button->contentsRect().left() + 10, button->height() / 2);
        QTest::mouseClick(button, Qt::LeftButton, {}, onText);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), delivered);
    }

    void disabledLinkIsBlackWithoutAnchors()
    {
        OvrHyperlinkButton button(QStringLiteral("Viac"), nullptr);
        button.setCheckedText(QStringLiteral("Menej"));
        // Disabling shows the arrow in a span and the text in black without any anchor, and
        // enabling brings both anchors back.
        button.setDisabled(true);
        QCOMPARE(html(button), arrowSpan(down) + plain(QStringLiteral("Viac")));
        QVERIFY(!html(button).contains(QLatin1String("<a ")));
        button.setEnabled(true);
        QCOMPARE(html(button),
                arrowLink(down, QStringLiteral("#")) + link(blue, QStringLiteral("#"), QStringLiteral("Viac")));
    }

    void disabledParentCountsAtTheNextRender()
    {
        QWidget parent;
        auto *button = new OvrHyperlinkButton(QStringLiteral("lokálne"), &parent);
        // Disabling the parent does not re-render the link by itself. The enabled HTML stays until
        // a setter renders again, even one that sets the same text.
        parent.setEnabled(false);
        QCOMPARE(html(*button), link(blue, QStringLiteral("#"), QStringLiteral("lokálne")));
        button->setText(QStringLiteral("lokálne"));
        QCOMPARE(html(*button), plain(QStringLiteral("lokálne")));
    }

    void focusRingAndScrolling()
    {
        QScrollArea area;
        area.resize(300, 150);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *top = new QLineEdit(content);
        layout->addWidget(top);
        // A 1000 px gap puts the link far below the 150 px high view.
        layout->addSpacing(1000);
        auto *button = new OvrHyperlinkButton(QStringLiteral("Viac"), content);
        layout->addWidget(button);
        area.setWidget(content);
        top->setFocus();
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        QCOMPARE(area.verticalScrollBar()->value(), 0);

        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        // Giving the link the focus scrolls the area until the whole link lies inside the
        // viewport.
        QVERIFY(area.verticalScrollBar()->value() > 0);
        const QRect shown(button->mapTo(area.viewport(), QPoint(0, 0)), button->size());
        QVERIFY(area.viewport()->rect().contains(shown));

        const QImage focused = button->grab().toImage();
        // The focus ring is drawn at x=1 in #ffbf47, while x=5 lies inside the ring and must
        // differ. Once the focus moves to the area, the ring is gone.
        QCOMPARE(focused.pixelColor(1, focused.height() / 2), QColor(0xFF, 0xBF, 0x47));
        QVERIFY(focused.pixelColor(5, focused.height() / 2) != QColor(0xFF, 0xBF, 0x47));
        area.setFocus();
        QTRY_VERIFY(!button->hasFocus());
        const QImage unfocused = button->grab().toImage();
        QVERIFY(unfocused.pixelColor(1, unfocused.height() / 2) != QColor(0xFF, 0xBF, 0x47));
    }
};

KAVLO_TEST_MAIN(TestOvrHyperlinkButton)
#include "tst_ovrhyperlinkbutton.moc"
