/*
 * Qt Test checks that the launcher's images, style sheet and fonts exist in the resources and
 * load. It gathers names three ways: ":/pixmaps/" literals found by scanning the source tree,
 * url() entries parsed from the embedded sheet, and a fixed list of window images with their
 * expected sizes. The scan and the fixed list together form the set of named images. Any file
 * under :/pixmaps that this set lacks is reported as stray. Two font files must register and
 * resolve to the expected family and weight.
 */
#include "testsupport.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

using namespace kavlo::test;

namespace {

// Every ":/pixmaps/..." literal in the launcher's sources and forms, and every url() of the style sheet.
QStringList namesInSources()
{
    // The match must end on a letter, digit or underscore, so a trailing dot is dropped:
    // ":/pixmaps/arrow_up.svg." yields ":/pixmaps/arrow_up.svg".
    const QRegularExpression literal(QStringLiteral(":/pixmaps/[A-Za-z0-9_.-]*[A-Za-z0-9_]"));
    QStringList names;
    // Searches src/main under the compile-time source directory recursively, reading only files
    // matching the four patterns.
    QDirIterator it(QStringLiteral(KAVLO_SOURCE_DIR "/src/main"), { "*.cpp", "*.h", "*.ui", "*.css" }, QDir::Files,
            QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString text = QString::fromUtf8(readFile(it.next()));
        for (const auto &match : literal.globalMatch(text))
            names.append(match.captured());
    }
    // Each name becomes a single data row, in a stable order.
    names.removeDuplicates();
    names.sort();
    return names;
}

QStringList urlsInSheet()
{
    QFile sheet(QStringLiteral(":/files/ovr.css"));
    // A missing sheet gives an empty list. sheetNamesItsImages then fails its comparison and
    // sheetUrlsLoad gets no rows.
    if (!sheet.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(sheet.readAll());
    QStringList urls;
    // Captures the text inside url(...), skipping optional quotes and spaces: url(
    // ":/pixmaps/a.svg" ) gives ":/pixmaps/a.svg". The capture stops at a quote or closing
    // parenthesis.
    const QRegularExpression url(QStringLiteral("url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
    for (const auto &match : url.globalMatch(text))
        urls.append(match.captured(1));
    urls.removeDuplicates();
    return urls;
}

// A resource path with the pixmap size it must load at.
struct Image
{
    QString name;
    QSize size;
};

// The images that the windows name, some of them built from parts at run time, with their sizes.
QList<Image> namedImages()
{
    QList<Image> images{
        { QStringLiteral(":/pixmaps/Kavlo.svg"), QSize(256, 256) },
        { QStringLiteral(":/pixmaps/Kavlo_2_ikona_v_kruhu.svg"), QSize(48, 48) },
        { QStringLiteral(":/pixmaps/Kavlo_2_ikona_v_kruhu_pre_About_dialog.svg"), QSize(96, 96) },
        { QStringLiteral(":/pixmaps/icon_warning.svg"), QSize(48, 48) },
        { QStringLiteral(":/pixmaps/4_Splash_screen_bez_pozadia_svg.svg"), QSize(370, 162) },
        { QStringLiteral(":/pixmaps/arrow_up.svg"), QSize(12, 12) },
        { QStringLiteral(":/pixmaps/arrow_down.svg"), QSize(12, 12) },
        { QStringLiteral(":/pixmaps/arrow_dropdown.svg"), QSize(16, 16) },
    };
    // Four bases times two states add eight page images, each 150 by 200.
    for (const char *base :
            { "Nastavenia_produktov", "Vseobecne_nastavenia", "Sietove_nastavenia", "Informacie_o_aplikacii" }) {
        for (const char *state : { "_OFF.svg", "_ON.svg" })
            images.append(
                    { QStringLiteral(":/pixmaps/") + QLatin1String(base) + QLatin1String(state), QSize(150, 200) });
    }
    // Only radio and check images from the sheet are added here, at 24 by 24. The sheet's dropdown
    // arrow is already listed at 16 by 16.
    for (const QString &url : urlsInSheet()) {
        if (url.contains(QLatin1String("radiobutton_")) || url.contains(QLatin1String("checkbox_")))
            images.append({ url, QSize(24, 24) });
    }
    return images;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without an SVG reader every QPixmap below would be null, so this isolates that cause.
    void svgImagesAreReadable() { QVERIFY(QImageReader::supportedImageFormats().contains("svg")); }

    void sheetNamesItsImages()
    {
        QStringList urls = urlsInSheet();
        urls.sort();
        // Fourteen expected URLs. Both lists are sorted, so order in the sheet does not matter;
        // repeats were already removed.
        QStringList expected{ QStringLiteral("arrow_dropdown.svg"), QStringLiteral("radiobutton_OFF.svg"),
            QStringLiteral("radiobutton_OFF_disabled.svg"), QStringLiteral("radiobutton_ON_default.svg"),
            QStringLiteral("radiobutton_ON_disabled.svg"), QStringLiteral("radiobutton_ON_hover.svg"),
            QStringLiteral("radiobutton_ON_active.svg"), QStringLiteral("checkbox_OFF.svg"),
            QStringLiteral("checkbox_OFF_disabled.svg"), QStringLiteral("checkbox_ON_default.svg"),
            QStringLiteral("checkbox_ON_disabled.svg"), QStringLiteral("checkbox_ON_hover.svg"),
            QStringLiteral("checkbox_ON_active.svg"), QStringLiteral("checkbox_INDETERMINATE.svg") };
        for (QString &name : expected)
            name.prepend(QStringLiteral(":/pixmaps/"));
        expected.sort();
        QCOMPARE(urls, expected);
    }

    void sheetUrlsLoad_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList urls = urlsInSheet();
        for (const QString &url : urls)
            QTest::newRow(qPrintable(url)) << url;
    }

    void sheetUrlsLoad()
    {
        QFETCH(QString, name);
        QVERIFY(name.startsWith(QLatin1String(":/pixmaps/")));
        QVERIFY2(!QPixmap(name).isNull(), qPrintable(name));
    }

    void namesInSourcesLoad_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = namesInSources();
        // A known name must appear, so a scan that finds nothing fails here instead of giving zero
        // rows that pass silently.
        QVERIFY(names.contains(QStringLiteral(":/pixmaps/arrow_up.svg")));
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }

    void namesInSourcesLoad()
    {
        QFETCH(QString, name);
        QVERIFY2(!QPixmap(name).isNull(), qPrintable(name));
    }

    void windowImages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The window icon is named without its suffix; the image reader completes it.
        QTest::newRow("window icon without suffix") << QStringLiteral(":/pixmaps/Kavlo") << QSize(256, 256);
        for (const Image &image : namedImages())
            QTest::newRow(qPrintable(image.name)) << image.name << image.size;
    }

    void windowImages()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QPixmap pixmap(name);
        QVERIFY2(!pixmap.isNull(), qPrintable(name));
        QCOMPARE(pixmap.size(), size);
        // Every image is an SVG drawing; the pixmap is not a blank canvas.
        QVERIFY(QSvgRenderer(name.endsWith(QLatin1String(".svg")) ? name : name + QLatin1String(".svg")).isValid());
        const QImage image = pixmap.toImage();
        // A drawing may be transparent in its exact centre, so a point a third of the way down is
        // accepted instead.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).alpha() > 0
                || image.pixelColor(image.width() / 2, image.height() / 3).alpha() > 0);
    }

    void everyPixmapIsNamed()
    {
        // No stray resource: each image under :/pixmaps/ is one that a window, a form or the sheet names.
        QStringList named = namesInSources();
        for (const Image &image : namedImages())
            named.append(image.name);
        QStringList stray;
        // Without the Subdirectories flag only files directly under :/pixmaps are listed.
        QDirIterator it(QStringLiteral(":/pixmaps"), QDir::Files);
        while (it.hasNext()) {
            const QString name = it.next();
            // Matching is exact string equality on the full resource path.
            if (!named.contains(name))
                stray.append(name);
        }
        // The message lists every stray name, separated by spaces.
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1Char(' '))));
    }

    void fontsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << QStringLiteral(":/files/SourceSans3-Regular.ttf") << int(QFont::Normal);
        QTest::newRow("semibold") << QStringLiteral(":/files/SourceSans3-Semibold.ttf") << int(QFont::DemiBold);
    }

    void fontsLoad()
    {
        QFETCH(QString, file);
        QFETCH(int, weight);
        // A negative id means the file could not be loaded as a font.
        const int id = QFontDatabase::addApplicationFont(file);
        QVERIFY(id >= 0);
        QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Source Sans 3")));
        QFont font(QStringLiteral("Source Sans 3"));
        font.setWeight(QFont::Weight(weight));
        // QFontInfo reports the font actually resolved, so a matching weight and family show the
        // loaded file is used and not a substitute.
        QCOMPARE(QFontInfo(font).weight(), weight);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Source Sans 3"));
    }
};

KAVLO_TEST_MAIN(TestResources)
#include "tst_resources.moc"
