/*
 * Tests the about page, whose component links are found by object name and whose licence texts are
 * read from AboutDialog::dirLicenses(). Before each test, init() writes small text files there for
 * all ten licences; the folder is emptied before the first test and after the last. The tests
 * check which link is coloured as chosen, that texts show as plain text, how the two Qt files are
 * joined, what shows when files are missing, that the choice survives close and reset, the
 * translated version label, and the licences in the built bundle.
 */
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/windows/settings/aboutdialog.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTranslator>

using namespace kavlo::test;
using namespace Qt::StringLiterals;

namespace {
// The colour of a link that is not chosen.
const QColor linkColor(0, 101, 179);
// The colour of the chosen link.
const QColor chosenColor(76, 44, 146);

// Ten files serve nine links, because the Qt link shows two of them.
const QStringList allLicences{ u"Apache XML Security for Cpp_license.txt"_s, u"libzip_license.txt"_s,
    u"OpenSSL_license.txt"_s, u"pacparser_license.txt"_s, u"Qt_LICENSE.txt"_s, u"Qt_ThirdPartySoftware_Listing.txt"_s,
    u"SQLite_license.txt"_s, u"xcb_license.txt"_s, u"Xerces-Cpp_license.txt"_s, u"zlib_license.txt"_s };

OvrHyperlinkButton *link(AboutDialog &page, int number)
{
    // The object name is "lblProd0" followed by the number, so link 5 is "lblProd05". This works
    // for 1 to 9 only.
    return page.findChild<OvrHyperlinkButton *>(u"lblProd0"_s + QString::number(number));
}

QString shown(AboutDialog &page)
{
    return page.findChild<QTextEdit *>(u"txtLicense"_s)->toPlainText();
}

// The licence folder the page reads, beside this test program's folder; the test owns its files.
void putLicence(const QString &name, const QByteArray &text)
{
    writeFile(AboutDialog::dirLicenses() + name, text);
}
} // namespace

// The about page: the component links and the licence texts they show.
class TestAboutDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        applyLauncherLook();
        // A "No matching signal" warning, printed when a by-name connection finds no signal, fails
        // the test instead of passing silently.
        QTest::failOnWarning(QRegularExpression(u"No matching signal"_s));
        QDir(AboutDialog::dirLicenses()).removeRecursively();
    }

    void cleanupTestCase() { QDir(AboutDialog::dirLicenses()).removeRecursively(); }

    void init()
    {
        // Rewriting every file before each test undoes the removals made in missingFiles.
        for (const QString &name : allLicences)
            putLicence(name, "Text of " + name.toUtf8() + " <b>&amp; not markup</b>\n");
    }

    void firstComponentShownAtStart()
    {
        AboutDialog page(nullptr);
        QCOMPARE(link(page, 1)->linkColor(), chosenColor);
        for (int n = 2; n <= 9; ++n)
            QCOMPARE(link(page, n)->linkColor(), linkColor);
        // Plain text: the markup characters of a licence stay as they are.
        QCOMPARE(shown(page), u"Text of Apache XML Security for Cpp_license.txt <b>&amp; not markup</b>\n"_s);
        // Without a translator, the version label is in Slovak.
        QCOMPARE(page.findChild<QLabel *>(u"lblVersion"_s)->text(), u"Verzia 2.0.0.4"_s);
        QVERIFY(page.findChild<QTextEdit *>(u"txtLicense"_s)->isReadOnly());
    }

    void componentLinks_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("libzip") << 2 << "Text of libzip_license.txt <b>&amp; not markup</b>\n";
        QTest::newRow("OpenSSL") << 3 << "Text of OpenSSL_license.txt <b>&amp; not markup</b>\n";
        QTest::newRow("pacparser") << 4 << "Text of pacparser_license.txt <b>&amp; not markup</b>\n";
        // The Qt link joins its two files with one extra newline, so the blank line falls between
        // the two texts.
        QTest::newRow("Qt: two files") << 5
                                       << "Text of Qt_LICENSE.txt <b>&amp; not markup</b>\n\n"
                                          "Text of Qt_ThirdPartySoftware_Listing.txt <b>&amp; not markup</b>\n";
        QTest::newRow("SQLite") << 6 << "Text of SQLite_license.txt <b>&amp; not markup</b>\n";
        QTest::newRow("xcb") << 7 << "Text of xcb_license.txt <b>&amp; not markup</b>\n";
        QTest::newRow("Xerces-C++") << 8 << "Text of Xerces-Cpp_license.txt <b>&amp; not markup</b>\n";
        QTest::newRow("zlib") << 9 << "Text of zlib_license.txt <b>&amp; not markup</b>\n";
    }

    void componentLinks()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        AboutDialog page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The Space key activates a link as a click does.
        link(page, number)->setFocus();
        QTest::keyClick(link(page, number), Qt::Key_Space);
        QCOMPARE(shown(page), text);
        for (int n = 1; n <= 9; ++n)
            QCOMPARE(link(page, n)->linkColor(), n == number ? chosenColor : linkColor);
    }

    void missingFiles()
    {
        QFile::remove(AboutDialog::dirLicenses() + u"Qt_LICENSE.txt"_s);
        QFile::remove(AboutDialog::dirLicenses() + u"zlib_license.txt"_s);
        AboutDialog page(nullptr);
        emit link(page, 5)->linkActivated(QString());
        // With Qt_LICENSE.txt gone, its part is empty, and the text starts with the joining
        // newline.
        QCOMPARE(shown(page), u"\nText of Qt_ThirdPartySoftware_Listing.txt <b>&amp; not markup</b>\n"_s);
        emit link(page, 9)->linkActivated(QString());
        // A link whose only file is missing shows an empty text but is still marked as chosen.
        QVERIFY(shown(page).isEmpty());
        QCOMPARE(link(page, 9)->linkColor(), chosenColor);
        QCOMPARE(link(page, 5)->linkColor(), linkColor);
    }

    void closeKeepsChoice()
    {
        AboutDialog page(nullptr);
        QSignalSpy closed(&page, &AboutDialog::closed);
        emit link(page, 3)->linkActivated(QString());
        QTest::mouseClick(page.findChild<QPushButton *>(u"btnCancel"_s), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        // Closing through btnCancel emits closed once, with false.
        QCOMPARE(closed.at(0).at(0).toBool(), false);
        // reset() keeps the chosen link and its text.
        page.reset();
        QCOMPARE(link(page, 3)->linkColor(), chosenColor);
        QVERIFY(shown(page).startsWith(u"Text of OpenSSL_license.txt"_s));
    }

    void versionTranslated()
    {
        QTranslator english;
        // The English locale and translator are active only while the page is built. Both are
        // restored afterwards so later tests see the defaults.
        QLocale::setDefault(QLocale(QLocale::English));
        QVERIFY(english.load(u":/translations/kavlo"_s));
        QCoreApplication::installTranslator(&english);
        AboutDialog page(nullptr);
        QCoreApplication::removeTranslator(&english);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(page.findChild<QLabel *>(u"lblVersion"_s)->text(), u"Version 2.0.0.4"_s);
    }

    // The build writes the shipped libraries' licence texts into the staged bundle, where kavlo2 finds them.
    void bundleCarriesLicences()
    {
        // KAVLO_BUNDLE_DIR comes from the build and points at the staged bundle.
        const QString dir = QStringLiteral(KAVLO_BUNDLE_DIR)
                + u"/Contents/Applications/kavlo2.app/Contents/Resources/licenses/"_s;
        for (const QString &name : allLicences) {
            QFile file(dir + name);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            // Each shipped licence must be more than 200 bytes long.
            QVERIFY2(file.size() > 200, qPrintable(name));
        }
        // The font's licence is shipped too, though it has no link on the page.
        QVERIFY(QFile::exists(dir + u"SourceSans3-OFL.txt"_s));
        QVERIFY(readFile(dir + u"OpenSSL_license.txt"_s).contains("OpenSSL"));
        QVERIFY(readFile(dir + u"Qt_ThirdPartySoftware_Listing.txt"_s).contains("libqt6svg6"));
    }
};

KAVLO_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
