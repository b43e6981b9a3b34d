/*
 * Drives SettingsWindow, a fixed-size window whose stacked widget shows a start page of tile
 * buttons at index 0 and the product, general, network and about pages at indexes 1 to 4. A tile
 * click shows its page. Escape or a page's own close buttons return to the start page without
 * hiding the window, while the start page's btnCancel closes the window. init removes the saved
 * network file and calls forgetDescriptors, so every test starts from defaults. Closing is refused
 * while a page's worker thread runs.
 */
#include "aboutdialog.h"
#include "generalsettingsdialog.h"
#include "infodialog.h"
#include "installationmanager.h"
#include "launcherlook.h"
#include "modalwatch.h"
#include "networkmanager.h"
#include "networksettingsdialog.h"
#include "productsettingsdialog.h"
#include "settingswindow.h"
#include "testsupport.h"
#include "xmldocument.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace kavlo::test;

namespace {
QStackedWidget *stack(SettingsWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}

// A button of `parent`'s own form: on the window, those of the start page (each page has a "btnCancel" too).
QPushButton *button(QWidget *parent, const QString &name)
{
    // findChild searches recursively, so without narrowing to the start page, a window lookup for
    // btnCancel could return a page's button.
    if (auto *window = qobject_cast<SettingsWindow *>(parent))
        parent = window->findChild<QWidget *>(QStringLiteral("page"));
    return parent->findChild<QPushButton *>(name);
}
} // namespace

// The settings window's start page, its tiles and the way back from every page.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        applyLauncherLook();
        // Qt prints "No matching signal" when a slot connected by name finds no signal, so this
        // turns a broken auto-connection into a test failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
    }

    void init()
    {
        // A saved network file would change the network page's initial state, and
        // unsavedEditsAreGoneOnReopening expects the defaults.
        QFile::remove(homeDir() + QStringLiteral("/.orvena/network.xml"));
        QVERIFY(forgetDescriptors());
    }

    void startPageAndTiles()
    {
        SettingsWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Nastavenia"));
        QCOMPARE(stack(window)->currentIndex(), 0);
        // One start page plus four settings pages.
        QCOMPARE(stack(window)->count(), 5);
        QVERIFY(qobject_cast<ProductSettingsDialog *>(stack(window)->widget(1)));
        QVERIFY(qobject_cast<GeneralSettingsDialog *>(stack(window)->widget(2)));
        QVERIFY(qobject_cast<NetworkSettingsDialog *>(stack(window)->widget(3)));
        QVERIFY(qobject_cast<AboutDialog *>(stack(window)->widget(4)));
        // The caption stands below the tile's picture.
        QCOMPARE(button(&window, QStringLiteral("lblNetworkSettings"))->text(),
                QStringLiteral("\n\n\nSieťové\nnastavenia"));
        // The OFF picture is the tile's normal background and the ON picture its hover background,
        // both taken from resources.
        const QString sheet = button(&window, QStringLiteral("lblNetworkSettings"))->styleSheet();
        QVERIFY(sheet.contains(QStringLiteral(":/pixmaps/Sietove_nastavenia_OFF.svg")));
        QVERIFY(sheet.contains(
                QStringLiteral("QPushButton:hover {background-image: url(\":/pixmaps/Sietove_nastavenia_ON.svg\");}")));
        // The window holds its size whichever page is current.
        QCOMPARE(window.minimumSize(), window.maximumSize());
    }

    void tileOpensPageAndEscapeReturns_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<int>("page");
        QTest::newRow("products") << "lblProductSettings" << 1;
        QTest::newRow("general") << "lblGeneralSettings" << 2;
        QTest::newRow("network") << "lblNetworkSettings" << 3;
        QTest::newRow("about") << "lblAbout" << 4;
    }

    void tileOpensPageAndEscapeReturns()
    {
        QFETCH(QString, tile);
        QFETCH(int, page);
        SettingsWindow window;
        window.show();
        // The focus checks need an active window, not just an exposed one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QSize size = window.size();
        QTest::mouseClick(button(&window, tile), Qt::LeftButton);
        QCOMPARE(stack(window)->currentIndex(), page);
        QCOMPARE(window.size(), size);
        // The page's reset gives it (or, on the products page, its grid) the focus.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus == stack(window)->currentWidget() || stack(window)->currentWidget()->isAncestorOf(focus));
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(stack(window)->currentIndex(), 0);
        // Back on the start page, the focus sits on the window itself, not on a widget of the
        // hidden page.
        QCOMPARE(QApplication::focusWidget(), &window);
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), size);
    }

    void escapeOnStartPageKeepsWindowOpen()
    {
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Escape, a letter and Return on the start page must neither close the window nor change
        // the page.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_A);
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(window.isVisible());
        QCOMPARE(stack(window)->currentIndex(), 0);
    }

    void pageCloseReturnsToStartPage_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("closer");
        QTest::newRow("network saved") << "lblNetworkSettings"
                                       << "btnSave";
        QTest::newRow("network cancelled") << "lblNetworkSettings"
                                           << "btnCancel";
        QTest::newRow("about closed") << "lblAbout"
                                      << "btnCancel";
        QTest::newRow("products closed") << "lblProductSettings"
                                         << "btnCancel";
        QTest::newRow("general cancelled") << "lblGeneralSettings"
                                           << "btnCancel";
    }

    void pageCloseReturnsToStartPage()
    {
        QFETCH(QString, tile);
        QFETCH(QString, closer);
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button(&window, tile), Qt::LeftButton);
        QWidget *page = stack(window)->currentWidget();
        // Save starts disabled, so a proxy choice is made first to give it something to save.
        if (closer == QLatin1String("btnSave"))
            page->findChild<QRadioButton *>(QStringLiteral("rbProxyDirect"))->click();
        QTest::mouseClick(button(page, closer), Qt::LeftButton);
        QCOMPARE(stack(window)->currentIndex(), 0);
        QVERIFY(window.isVisible());
    }

    void unsavedEditsAreGoneOnReopening()
    {
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button(&window, QStringLiteral("lblNetworkSettings")), Qt::LeftButton);
        QWidget *page = stack(window)->currentWidget();
        page->findChild<QRadioButton *>(QStringLiteral("rbProxyManual"))->click();
        page->findChild<QLineEdit *>(QStringLiteral("txtProxyServer"))->setText(QStringLiteral("proxy.example"));
        // Manual proxy with a server name is an unsaved edit. Leaving by Escape and reopening must
        // reset the page to the automatic proxy, an empty server and a disabled Save.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::mouseClick(button(&window, QStringLiteral("lblNetworkSettings")), Qt::LeftButton);
        QVERIFY(page->findChild<QRadioButton *>(QStringLiteral("rbProxyAtomatic"))->isChecked());
        QVERIFY(page->findChild<QLineEdit *>(QStringLiteral("txtProxyServer"))->text().isEmpty());
        QVERIFY(!button(page, QStringLiteral("btnSave"))->isEnabled());
    }

    void closeButtonClosesWindow()
    {
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // On the start page, btnCancel closes the whole window instead of returning.
        QTest::mouseClick(button(&window, QStringLiteral("btnCancel")), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    // The window may not close, and so end the program, while a page's worker thread runs.
    void closeRefusedWhileWorkRuns()
    {
        InstallationManager *store = InstallationManager::instance();
        // A minimal installed product descriptor gives the uninstall-all action something to work
        // on, so its worker thread runs.
        writeFile(
                store->dirProductByIdAndVersion(QStringLiteral("sk.orvena.a"), QVersionNumber(1)) + "/sk.orvena.a.xml",
                "<?xml version=\"1.0\"?><v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData>"
                "<v:Information><v:Id>sk.orvena.a</v:Id><v:Version>1</v:Version><v:Name>A</v:Name></v:Information>"
                "</v:SignedData></v:Vexo>");
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button(&window, QStringLiteral("lblProductSettings")), Qt::LeftButton);
        auto *page = qobject_cast<ProductSettingsDialog *>(stack(window)->currentWidget());
        // ModalWatch counts InfoDialog boxes opened during the work; exactly one must appear
        // before the page stops working.
        ModalWatch<InfoDialog> box;
        QTest::mouseClick(button(page, QStringLiteral("btnUninstallAll")), Qt::LeftButton);
        QVERIFY(page->isWorking());
        // close() returns false while isWorking is true, so the window stays up. Once the work
        // ends, the same call succeeds.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QTRY_COMPARE(box.count, 1);
        QTRY_VERIFY(!page->isWorking());
        QVERIFY(window.close());
    }
};

KAVLO_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
