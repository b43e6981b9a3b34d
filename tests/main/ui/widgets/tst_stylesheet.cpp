/*
 * Checks what the application's style sheet does to real widgets placed in the window inherited
 * from LauncherLook. It reads the embedded sheet's bytes, polishes widgets to compare fonts, and
 * grabs painted pixels through at() to compare colours by state. It also checks the sizes and
 * margins the sheet gives, and runs a helper program whose PNG output must contain enough pixels
 * of two colours.
 */
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/widgets/ovrcombobox.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/widgets/ovrpushbutton.h"
#include "ui/widgets/ovrsmallpushbutton.h"
#include "ui/widgets/ovrtoolbutton.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>

using namespace kavlo::test;

namespace {

// As the widget shows on its window: a grab of the widget alone would fill its transparent border with its
// own background colour.
QColor at(QWidget *widget, QPoint point)
{
    QWidget *window = widget->window();
    if (window == widget)
        return widget->grab().toImage().pixelColor(point);
    // The window's grab is cut to the widget's rectangle, so point stays in widget coordinates: a
    // widget at (10,20) sized 100x30 grabs window rect (10,20,100,30), and point (8,15) reads
    // window pixel (18,35).
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage().pixelColor(point);
}

} // namespace

// Every test parents its widgets to the inherited window, and most add them to its layout, then
// polishes or shows them before measuring.
class TestStyleSheet : public LauncherLook
{
    Q_OBJECT

private Q_SLOTS:
    void sheetIsTheResource()
    {
        QResource resource(QStringLiteral(":/files/ovr.css"));
        QVERIFY(resource.isValid());
        // The resource must be stored zlib-compressed; uncompressedData() below returns the
        // inflated text either way.
        QCOMPARE(resource.compressionAlgorithm(), QResource::ZlibCompression);
        const QByteArray bytes = resource.uncompressedData();
        QVERIFY(bytes.endsWith("\r\n"));
        // A bare LF would raise the '\n' count above the "\r\n" count, so equal counts mean every
        // line feed belongs to a CRLF pair.
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
        // The cast is needed because char may be signed: a byte such as 0xC3 would then be
        // negative and slip under 0x80.
        for (const char c : bytes)
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, "the sheet is not ASCII");
    }

    void classesGiveFonts_data()
    {
        QTest::addColumn<QString>("styleClass");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("pixelSize");
        // A null string marks the row that leaves the "class" property unset; isNull() below tells
        // it apart from an empty class.
        QTest::newRow("no class") << QString() << int(QFont::Normal) << 16;
        QTest::newRow("ovr-title-h1") << QStringLiteral("ovr-title-h1") << int(QFont::DemiBold) << 24;
        QTest::newRow("ovr-title-h1_5") << QStringLiteral("ovr-title-h1_5") << int(QFont::DemiBold) << 18;
        QTest::newRow("ovr-title-h2 changes nothing") << QStringLiteral("ovr-title-h2") << int(QFont::Normal) << 16;
        QTest::newRow("ovr-label-bold") << QStringLiteral("ovr-label-bold") << int(QFont::DemiBold) << 16;
        QTest::newRow("ovr-label-small") << QStringLiteral("ovr-label-small") << int(QFont::Normal) << 14;
        // Both classes apply at once: the weight comes from ovr-label-bold and the 14-pixel size
        // from ovr-label-small.
        QTest::newRow("two classes") << QStringLiteral("ovr-label-bold ovr-label-small") << int(QFont::DemiBold) << 14;
        // An unmatched class falls back to the defaults of Normal weight and 16 pixels.
        QTest::newRow("unknown class") << QStringLiteral("ovr-nothing") << int(QFont::Normal) << 16;
    }

    void classesGiveFonts()
    {
        QFETCH(QString, styleClass);
        QFETCH(int, weight);
        QFETCH(int, pixelSize);
        auto *label = new QLabel(QStringLiteral("Kategórie nastavení"), window);
        if (!styleClass.isNull())
            label->setProperty("class", styleClass);
        window->layout()->addWidget(label);
        // Polishing applies the sheet's font without showing the label, so font() already holds
        // the styled values.
        label->ensurePolished();
        QCOMPARE(label->font().family(), QStringLiteral("Source Sans 3"));
        QCOMPARE(label->font().weight(), QFont::Weight(weight));
        QCOMPARE(label->font().pixelSize(), pixelSize);
        // The embedded font itself is used, in the weight asked for.
        const QFontInfo info(label->font());
        QCOMPARE(info.family(), QStringLiteral("Source Sans 3"));
        QCOMPARE(info.weight(), weight);
    }

    void buttonsGiveTheirFontToo_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "push", "small", "tool" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void buttonsGiveTheirFontToo()
    {
        QFETCH(QString, kind);
        // The casts give the nested conditional one common pointer type. The button is only
        // parented to the window, and ensurePolished() styles it all the same.
        QWidget *button = kind == QLatin1String("push")
                ? static_cast<QWidget *>(new OvrPushButton(QStringLiteral("OK"), window))
                : kind == QLatin1String("small") ? static_cast<QWidget *>(new OvrSmallPushButton(window))
                                                 : static_cast<QWidget *>(new OvrToolButton(window));
        button->ensurePolished();
        QCOMPARE(QFontInfo(button->font()).family(), QStringLiteral("Source Sans 3"));
        QCOMPARE(button->font().weight(), QFont::DemiBold);
        QCOMPARE(button->font().pixelSize(), 16);
    }

    void buttonBackgroundsByState_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("hovered");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("disabled");
        // QColor::name() yields lower-case "#rrggbb", so the expected colours are written that
        // way. The "default" row is an OvrPushButton marked default.
        QTest::newRow("default") << "default"
                                 << "#736fad"
                                 << "#504e79"
                                 << "#393757"
                                 << "#b9b7d6";
        QTest::newRow("push") << "push"
                              << "#ededed"
                              << "#c9c9c9"
                              << "#a6a6a6"
                              << "#f6f6f6";
        QTest::newRow("small") << "small"
                               << "#d4d4d4"
                               << "#c9c9c9"
                               << "#a6a6a6"
                               << "#eaeaea";
        QTest::newRow("tool") << "tool"
                              << "#d4d4d4"
                              << "#c9c9c9"
                              << "#a6a6a6"
                              << "#f6f6f6";
    }

    void buttonBackgroundsByState()
    {
        QFETCH(QString, kind);
        QFETCH(QString, normal);
        QFETCH(QString, hovered);
        QFETCH(QString, pressed);
        QFETCH(QString, disabled);

        QAbstractButton *button = nullptr;
        if (kind == QLatin1String("default") || kind == QLatin1String("push")) {
            auto *push = new OvrPushButton(QStringLiteral("Zavrieť"), window);
            // The same class serves two rows; only the default flag separates the "default" and
            // "push" colours.
            push->setDefault(kind == QLatin1String("default"));
            button = push;
        } else if (kind == QLatin1String("small")) {
            button = new OvrSmallPushButton(QStringLiteral("Denník"), window);
        } else {
            button = new OvrToolButton(window);
            button->setText(QStringLiteral("Spustiť"));
        }
        window->layout()->addWidget(button);
        // Showing the button and running pending events lets the layout size it and paint it
        // before any pixel is read.
        button->show();
        QCoreApplication::processEvents();
        // Inside the background, left of the text and clear of the painted border.
        const QPoint inside(8, button->height() / 2);

        QCOMPARE(at(button, inside).name(), normal);
        // The background stops at the 6-pixel border, where the kit paints its frames.
        QVERIFY(at(button, QPoint(button->width() / 2, 1)).name() != normal);
        QTest::mouseMove(button, button->rect().center());
        // Checking underMouse() first makes a missed hover fail here instead of as a colour
        // mismatch.
        QVERIFY(button->underMouse());
        QCOMPARE(at(button, inside).name(), hovered);
        // setDown() paints the pressed state without a full click. The pointer is still over the
        // button, so the pressed colour has to win over the hover one.
        button->setDown(true);
        QCOMPARE(at(button, inside).name(), pressed);
        // Releasing before disabling means the disabled colour is checked alone, not combined with
        // the pressed state.
        button->setDown(false);
        button->setEnabled(false);
        QCOMPARE(at(button, inside).name(), disabled);
    }

    void buttonTextColours_data()
    {
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << true << true << "#ffffff";
        QTest::newRow("other") << false << true << "#333333";
        QTest::newRow("disabled") << false << false << "#999999";
    }

    // The text colour shows in the glyphs' solid pixels.
    void buttonTextColours()
    {
        QFETCH(bool, isDefault);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        // Four wide capitals give many solid stroke pixels to count.
        auto *button = new OvrPushButton(QStringLiteral("MMMM"), window);
        button->setDefault(isDefault);
        button->setEnabled(enabled);
        window->layout()->addWidget(button);
        button->show();
        QCoreApplication::processEvents();
        const QImage image = button->grab().toImage();
        int solid = 0;
        // Scanning skips 6 pixels on every edge, the border: a 100x40 grab scans x from 6 to 93
        // and y from 6 to 33, counting pixels that equal the text colour exactly.
        for (int y = 6; y < image.height() - 6; ++y) {
            for (int x = 6; x < image.width() - 6; ++x)
                solid += image.pixelColor(x, y).name() == text;
        }
        // Antialiased edges never match exactly, so only more than 20 exact pixels count as the
        // text colour. The count is printed on failure.
        QVERIFY2(solid > 20, qPrintable(QString::number(solid)));
    }

    void panelsAndDialogs()
    {
        auto *panel = new QWidget(window);
        panel->setProperty("class", QStringLiteral("ovr-panel"));
        // The minimum size keeps the sample point (20,20) inside the panel.
        panel->setMinimumSize(40, 40);
        window->layout()->addWidget(panel);
        panel->show();
        QCoreApplication::processEvents();
        QCOMPARE(at(panel, QPoint(20, 20)), QColor(0xF3, 0xF2, 0xF1));

        // A dialog without a parent is its own window, so at() grabs it directly after it is
        // exposed.
        QDialog dialog;
        dialog.resize(60, 60);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(at(&dialog, QPoint(30, 30)), QColor(Qt::white));
    }

    void tileSize()
    {
        auto *tile = new QPushButton(QStringLiteral("\n\n\nNastavenie\nproduktov"), window);
        tile->setProperty("class", QStringLiteral("ovr-button-tile"));
        window->layout()->addWidget(tile);
        tile->show();
        QCoreApplication::processEvents();
        // The tile must come out at exactly 160x210 even with this five-line label.
        QCOMPARE(tile->size(), QSize(160, 210));
    }

    void kitWidgetsReserveTheirBorder()
    {
        auto *combo = new OvrComboBox(window);
        auto *link = new OvrHyperlinkButton(QStringLiteral("orvena.sk"), window);
        window->layout()->addWidget(combo);
        window->layout()->addWidget(link);
        combo->show();
        link->show();
        QCoreApplication::processEvents();
        // The link's contents start 4 pixels in from each side.
        QCOMPARE(link->contentsRect().topLeft(), QPoint(4, 4));
        // The combo must be at least 36 pixels plus the 6-pixel border above and below, 36 + 12 =
        // 48.
        QVERIFY(combo->height() >= 36 + 12);
    }

    // The program behind the screenshot in docs/ keeps working: it shows the default button's colour and
    // draws the focus ring of the focus column.
    void sampleFormRenders()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("form.png"));
        QProcess helper;
        helper.start(helperPath(QStringLiteral("helper_sampleform")), { png });
        // The helper gets up to 60 seconds, and it must exit normally with code 0 before its PNG
        // is read.
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        const QImage image(png);
        QVERIFY(image.width() > 600 && image.height() > 400);
        int rings = 0;
        int defaults = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Masking drops the alpha byte, so only the RGB value is compared.
                const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
                rings += pixel == 0xFFBF47;
                // 0x736FAD is the default button's normal background, the same "#736fad" used in
                // buttonBackgroundsByState.
                defaults += pixel == 0x736FAD;
            }
        }
        QVERIFY(rings > 1000);
        QVERIFY(defaults > 1000);
    }
};

KAVLO_TEST_MAIN(TestStyleSheet)
#include "tst_stylesheet.moc"
