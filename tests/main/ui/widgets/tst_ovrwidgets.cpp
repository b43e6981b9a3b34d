/*
 * Qt Test suite for how the launcher's custom widgets paint their border and focus ring. Helpers
 * build one widget per short kind name and put it into a state such as disabled, hovered, pressed
 * or focused. Each widget is grabbed to an image, and two pixels half-way down its left edge are
 * compared against expected colours. Widgets are added to the `window` inherited from LauncherLook
 * through showKit, so a test can hold several at once and move focus between them. A final test
 * draws a focus rectangle straight through OvrStyle and checks that the application's style
 * outlives it.
 */
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/widgets/ovrcombobox.h"
#include "ui/widgets/ovrlineedit.h"
#include "ui/widgets/ovrpushbutton.h"
#include "ui/widgets/ovrsmallpushbutton.h"
#include "ui/widgets/ovrspinbox.h"
#include "ui/widgets/ovrstyle.h"
#include "ui/widgets/ovrtextedit.h"
#include "ui/widgets/ovrtimeedit.h"
#include "ui/widgets/ovrtoolbutton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>

using namespace kavlo::test;

namespace {

// Focus ring colour. A sampled ring pixel must match it exactly while the widget has focus and
// must differ from it otherwise.
const QRgb ring = qRgb(0xFF, 0xBF, 0x47);

// The combined states check precedence: a disabled or pressed widget must show that colour even
// while the pointer is over it.
enum class State { Normal, Hovered, Pressed, Disabled, DisabledHovered, PressedHovered };

// Maps a kind name to a new widget parented to `parent`. Any unlisted name, "tool" included, falls
// through to an OvrToolButton. "push" and "default" build the same class and differ only in
// setDefault.
QWidget *makeKit(const QString &kind, QWidget *parent)
{
    if (kind == QLatin1String("combo")) {
        auto *combo = new OvrComboBox(parent);
        combo->addItems({ QStringLiteral("Slovenčina"), QStringLiteral("English") });
        return combo;
    }
    if (kind == QLatin1String("line"))
        return new OvrLineEdit(parent);
    if (kind == QLatin1String("spin"))
        return new OvrSpinBox(parent);
    if (kind == QLatin1String("time"))
        return new OvrTimeEdit(parent);
    if (kind == QLatin1String("text"))
        return new OvrTextEdit(parent);
    if (kind == QLatin1String("push") || kind == QLatin1String("default")) {
        auto *button = new OvrPushButton(QStringLiteral("Zrušiť"), parent);
        button->setDefault(kind == QLatin1String("default"));
        return button;
    }
    if (kind == QLatin1String("small"))
        return new OvrSmallPushButton(QStringLiteral("Denník"), parent);
    auto *tool = new OvrToolButton(parent);
    tool->setText(QStringLiteral("Spustiť"));
    return tool;
}

// Only buttons have a down state. For input widgets qobject_cast yields null and nothing happens,
// which is why their pressed rows are never generated.
void setDown(QWidget *widget, bool down)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setDown(down);
}

// Processing events delivers the enter event, so underMouse() is already true when the caller
// checks it.
void moveMouseOnto(QWidget *widget)
{
    QTest::mouseMove(widget, widget->rect().center());
    QCoreApplication::processEvents();
}

QImage shot(QWidget *widget)
{
    return widget->grab().toImage();
}

// Samples on the left edge, half-way down: x 1 lies in the 5-pixel ring only, x 5 on the 2-pixel border.
QRgb ringPixel(const QImage &image)
{
    return image.pixel(1, image.height() / 2);
}

QRgb borderPixel(const QImage &image)
{
    return image.pixel(5, image.height() / 2);
}

// Compares colours as ARGB hex strings, so a failing QCOMPARE prints readable values and alpha is
// compared too.
QString hex(QRgb rgb)
{
    return QColor(rgb).name(QColor::HexArgb);
}

} // namespace

class TestOvrWidgets : public LauncherLook
{
    Q_OBJECT

    QWidget *showKit(const QString &kind)
    {
        // The widget is parented to and laid out in the shared window. Processing events lets show
        // and layout settle before any grab.
        QWidget *kit = makeKit(kind, window);
        window->layout()->addWidget(kit);
        kit->show();
        QCoreApplication::processEvents();
        return kit;
    }

private Q_SLOTS:
    // Times in the kit have no seconds, so the field shows hours and minutes in every locale.
    void timeEditShowsHoursAndMinutes_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("C") << QLocale::c() << QStringLiteral("14:30");
        QTest::newRow("sk") << QLocale(QLocale::Slovak, QLocale::Slovakia) << QStringLiteral("14:30");
        QTest::newRow("de") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("14:30");
        QTest::newRow("en") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("2:30 PM");
    }

    void timeEditShowsHoursAndMinutes()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // The locale is the default only while the edit is built, so the expected text relies on
        // the edit taking its format at construction. Restoring the previous default keeps later
        // rows and tests unaffected.
        const QLocale before;
        QLocale::setDefault(locale);
        OvrTimeEdit edit;
        QLocale::setDefault(before);
        edit.setTime(QTime(14, 30));
        QCOMPARE(edit.text(), shown);
        // A format without 's' has no seconds field, in any of the four locales.
        QVERIFY(!edit.displayFormat().contains(QLatin1Char('s')));
    }

    void borderByState_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("colour");

        struct Row
        {
            const char *kind;
            const char *disabled, *pressed, *hovered, *normal;
        };
        // Columns are ordered disabled, pressed, hovered, normal, unlike the add calls below.
        // Input widgets keep one grey in every state, and their pressed column is never used.
        const Row rows[] = {
            { "combo", "#8D8D8D", "#8D8D8D", "#8D8D8D", "#8D8D8D" },
            { "line", "#8D8D8D", "#8D8D8D", "#8D8D8D", "#8D8D8D" },
            { "spin", "#8D8D8D", "#8D8D8D", "#8D8D8D", "#8D8D8D" },
            { "time", "#8D8D8D", "#8D8D8D", "#8D8D8D", "#8D8D8D" },
            { "text", "#8D8D8D", "#8D8D8D", "#8D8D8D", "#8D8D8D" },
            { "default", "#B9B7D6", "#393757", "#504E79", "#736FAD" },
            { "push", "#F6F6F6", "#A6A6A6", "#C9C9C9", "#EDEDED" },
            { "small", "#EAEAEA", "#A6A6A6", "#C9C9C9", "#D4D4D4" },
            { "tool", "#EAEAEA", "#A6A6A6", "#C9C9C9", "#D4D4D4" },
        };
        for (const Row &row : rows) {
            const QString kind = QString::fromLatin1(row.kind);
            // Row names read like "push pressed wins over hover".
            auto add = [&](const char *name, State state, const char *colour) {
                QTest::addRow("%s %s", row.kind, name) << kind << state << QString::fromLatin1(colour);
            };
            add("normal", State::Normal, row.normal);
            add("hovered", State::Hovered, row.hovered);
            add("disabled", State::Disabled, row.disabled);
            add("disabled wins over hover", State::DisabledHovered, row.disabled);
            // Input widgets have no pressed state of their own.
            if (kind != QLatin1String("combo") && kind != QLatin1String("line") && kind != QLatin1String("spin")
                    && kind != QLatin1String("time") && kind != QLatin1String("text")) {
                add("pressed", State::Pressed, row.pressed);
                add("pressed wins over hover", State::PressedHovered, row.pressed);
            }
        }
    }

    void borderByState()
    {
        QFETCH(QString, kind);
        QFETCH(State, state);
        QFETCH(QString, colour);

        QWidget *kit = showKit(kind);
        // Precondition: the pointer must not still be over the widget from an earlier row,
        // otherwise normal rows would pick up the hover colour.
        QVERIFY(!kit->underMouse());
        // Disabling comes before hovering, so the disabled-hovered case really has the pointer
        // over a disabled widget.
        if (state == State::Disabled || state == State::DisabledHovered)
            kit->setEnabled(false);
        if (state == State::Hovered || state == State::DisabledHovered || state == State::PressedHovered) {
            moveMouseOnto(kit);
            QVERIFY(kit->underMouse());
        }
        if (state == State::Pressed || state == State::PressedHovered)
            setDown(kit, true);

        const QImage image = shot(kit);
        QCOMPARE(hex(borderPixel(image)), QColor(colour).name(QColor::HexArgb));
        // Nothing has focus here, so the ring area must not show the ring colour.
        QVERIFY2(ringPixel(image) != ring, "a ring without focus");
    }

    void ringFollowsFocus_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "combo", "line", "spin", "time", "text", "push", "default", "small", "tool" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void ringFollowsFocus()
    {
        QFETCH(QString, kind);
        QWidget *kit = showKit(kind);
        // Strong focus lets every kind take focus, whatever its default policy.
        kit->setFocusPolicy(Qt::StrongFocus);
        // A second widget gives focus somewhere to go, so the test can prove the ring disappears
        // when focus leaves.
        auto *other = new OvrLineEdit(window);
        window->layout()->addWidget(other);
        other->show();

        // The unfocused border is recorded first; focusing must leave that pixel unchanged.
        const QRgb border = borderPixel(shot(kit));
        kit->setFocus(Qt::TabFocusReason);
        // Focus can arrive only after events are processed, so QTRY_VERIFY polls instead of
        // checking once.
        QTRY_VERIFY(kit->hasFocus());
        const QImage image = shot(kit);
        QCOMPARE(hex(ringPixel(image)), hex(ring));
        // The border is drawn over the ring's inner edge, so it stays whole.
        QCOMPARE(hex(borderPixel(image)), hex(border));

        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        QVERIFY(ringPixel(shot(kit)) != ring);
    }

    void mouseFocusShowsTheRing()
    {
        // The casts match the classes makeKit builds for "push" and "line".
        auto *button = static_cast<OvrPushButton *>(showKit(QStringLiteral("push")));
        auto *line = static_cast<OvrLineEdit *>(showKit(QStringLiteral("line")));
        // Focus here comes from a click, yet the ring is still expected.
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() / 2, line->height() / 2));
        QTRY_VERIFY(line->hasFocus());
        QCOMPARE(hex(ringPixel(shot(line))), hex(ring));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        QTRY_VERIFY(button->hasFocus());
        QCOMPARE(hex(ringPixel(shot(button))), hex(ring));
        // Clicking the button took focus from the line edit, so its ring must be gone.
        QVERIFY(ringPixel(shot(line)) != ring);
    }

    void becomingDefaultChangesTheBorder()
    {
        auto *button = static_cast<OvrPushButton *>(showKit(QStringLiteral("push")));
        // These colours match the normal column of the "push" and "default" rows. Toggling back
        // proves the border follows the default flag both ways.
        QCOMPARE(hex(borderPixel(shot(button))), QColor(0xED, 0xED, 0xED).name(QColor::HexArgb));
        button->setDefault(true);
        QCOMPARE(hex(borderPixel(shot(button))), QColor(0x73, 0x6F, 0xAD).name(QColor::HexArgb));
        button->setDefault(false);
        QCOMPARE(hex(borderPixel(shot(button))), QColor(0xED, 0xED, 0xED).name(QColor::HexArgb));
    }

    void textEditPaintsOverItsFrame()
    {
        auto *edit = static_cast<OvrTextEdit *>(showKit(QStringLiteral("text")));
        // Forty lines fill the viewport, so the edges are checked with content present.
        edit->setPlainText(QStringLiteral("riadok\n").repeated(40));
        edit->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        const QImage image = shot(edit);
        QCOMPARE(hex(ringPixel(image)), hex(ring));
        QCOMPARE(hex(borderPixel(image)), QColor(0x8D, 0x8D, 0x8D).name(QColor::HexArgb));
        // Top and bottom edges too: the viewport does not cover the frame.
        QCOMPARE(hex(image.pixel(image.width() / 2, 1)), hex(ring));
        // With a 5-pixel ring and a 2-pixel border, height h puts the ring on rows h-5..h-1 and
        // the border on h-7..h-6. For height 30 that is ring rows 25–29 and border rows 23–24, so
        // row 24 is sampled.
        QCOMPARE(hex(image.pixel(image.width() / 2, image.height() - 6)),
                QColor(0x8D, 0x8D, 0x8D).name(QColor::HexArgb));
    }

    void styleDrawsOnlyKeyboardFocusRects_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("keyboard focus change") << true;
        QTest::newRow("mouse") << false;
    }

    void styleDrawsOnlyKeyboardFocusRects()
    {
        QFETCH(bool, keyboard);
        // Saved so it can be compared after the standalone style is destroyed.
        QStyle *before = QApplication::style();
        {
            // The inner scope destroys this style before the application style is checked.
            OvrStyle style;
            QImage image(40, 20, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QStyleOptionFocusRect option;
            option.rect = QRect(2, 2, 36, 16);
            option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
            if (keyboard)
                option.state |= QStyle::State_KeyboardFocusChange;
            QPainter painter(&image);
            style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
            painter.end();
            // The centre of the option rectangle. With the keyboard flag it must be painted in a
            // colour whose red exceeds green and whose green equals blue. Without the flag nothing
            // is drawn and the white fill remains.
            const QColor inside = image.pixelColor(20, 10);
            if (keyboard) {
                QVERIFY2(inside.red() > inside.green() && inside.green() == inside.blue(), qPrintable(inside.name()));
                QVERIFY(inside != QColor(Qt::white));
            } else {
                QCOMPARE(inside, QColor(Qt::white));
            }
        }
        // The proxy works on a style of its own: the application's style outlives it and still paints.
        QCOMPARE(QApplication::style(), before);
        // Painting a fresh button after the standalone style is gone must still give the push
        // button's normal colour at (8, 20).
        OvrPushButton button(QStringLiteral("OK"));
        button.resize(80, 40);
        QCOMPARE(button.grab().toImage().pixelColor(8, 20), QColor(0xED, 0xED, 0xED));
    }
};

KAVLO_TEST_MAIN(TestOvrWidgets)
#include "tst_ovrwidgets.moc"
