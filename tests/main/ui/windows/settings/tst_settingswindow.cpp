/*
 * Checks the settings window: a stacked widget whose index 0 is the start page of tiles, with the
 * products, general, network and about pages at 1 to 4. A tile switches the stack to its page.
 * Escape or a page's own close button returns to index 0, and the window keeps one fixed size
 * throughout. Helpers find buttons on the start page's form or on a page, because every page has
 * its own `btnCancel`. `init()` deletes the saved network file and all descriptors, so each test
 * starts without proxy settings or products. Further tests cover focus, Return on the default
 * button, a double-click on a tile, a PAC save that never gets its script, and close being refused
 * while uninstalling.
 */
#include "descriptor/xml/xmldocument.h"
#include "install/installationmanager.h"
#include "launcherlook.h"
#include "modalwatch.h"
#include "network/networkmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/infodialog.h"
#include "ui/widgets/cellwidget.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/windows/settings/aboutdialog.h"
#include "ui/windows/settings/generalsettingsdialog.h"
#include "ui/windows/settings/networksettingsdialog.h"
#include "ui/windows/settings/productsettingsdialog.h"
#include "ui/windows/settings/settingswindow.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

using namespace kavlo::test;

namespace {
QStackedWidget *stack(SettingsWindow &window)
{
    // Found by object name anywhere under the window; null if absent.
    return window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}

// A button of `parent`'s own form: on the window, those of the start page (each page has a "btnCancel" too).
QPushButton *button(QWidget *parent, const QString &name)
{
    if (auto *window = qobject_cast<SettingsWindow *>(parent))
        parent = window->findChild<QWidget *>(QStringLiteral("page"));
    // `findChild` searches all descendants of `parent`; null if no such button.
    return parent->findChild<QPushButton *>(name);
}

void installProduct(const QString &id, const QString &name)
{
    // A minimal descriptor, version 1 with no vendor or actions, in the folder the store gives for
    // that id and version.
    writeFile(InstallationManager::instance()->dirProductByIdAndVersion(id, QVersionNumber(1)) + QLatin1Char('/') + id
                    + QStringLiteral(".xml"),
            QStringLiteral("<?xml version=\"1.0\"?><v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\">"
                           "<v:SignedData><v:Information><v:Id>%1</v:Id><v:Version>1</v:Version><v:Name>%2</v:Name>"
                           "</v:Information></v:SignedData></v:Vexo>")
                    .arg(id, name)
                    .toUtf8());
}
} // namespace

// The settings window's start page, its tiles and the way back from every page.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Descriptors cannot be parsed until the XML layer is initialised.
        QVERIFY(XmlDocument::init().isSuccess());
        applyLauncherLook();
        // Turns the "No matching signal" warning from Qt's slot auto-connection into a test
        // failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
    }

    void init()
    {
        // Several tests check whether this file exists after a save, so every test starts without
        // it.
        QFile::remove(homeDir() + QStringLiteral("/.orvena/network.xml"));
        QVERIFY(forgetDescriptors());
    }

    void startPageAndTiles()
    {
        SettingsWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Nastavenia"));
        QCOMPARE(stack(window)->currentIndex(), 0);
        // The start page plus the four pages, in tile order.
        QCOMPARE(stack(window)->count(), 5);
        QVERIFY(qobject_cast<ProductSettingsDialog *>(stack(window)->widget(1)));
        QVERIFY(qobject_cast<GeneralSettingsDialog *>(stack(window)->widget(2)));
        QVERIFY(qobject_cast<NetworkSettingsDialog *>(stack(window)->widget(3)));
        QVERIFY(qobject_cast<AboutDialog *>(stack(window)->widget(4)));
        // The caption stands below the tile's picture.
        QCOMPARE(button(&window, QStringLiteral("lblNetworkSettings"))->text(),
                QStringLiteral("\n\n\nSieťové\nnastavenia"));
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
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Kept to check that opening and leaving a page never resize the window.
        const QSize size = window.size();
        QTest::mouseClick(button(&window, tile), Qt::LeftButton);
        QCOMPARE(stack(window)->currentIndex(), page);
        QCOMPARE(window.size(), size);
        // The page's reset gives it (or, on the products page, its grid) the focus.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus == stack(window)->currentWidget() || stack(window)->currentWidget()->isAncestorOf(focus));
        // Escape on a page leads back to the start page, and the focus returns to the window.
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(stack(window)->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), &window);
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), size);
    }

    // Every page stands on the window's white, not on the grey that the scroll area around the pages paints.
    void pagesOnTheWindowsWhite_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::newRow("start") << QString();
        QTest::newRow("products") << "lblProductSettings";
        QTest::newRow("general") << "lblGeneralSettings";
        QTest::newRow("network") << "lblNetworkSettings";
        QTest::newRow("about") << "lblAbout";
    }

    void pagesOnTheWindowsWhite()
    {
        QFETCH(QString, tile);
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // An empty tile means the start page stays current.
        if (!tile.isEmpty())
            QTest::mouseClick(button(&window, tile), Qt::LeftButton);
        const QImage shot = window.grab().toImage();
        // The page's head and foot, above and below its grey panel, beside the title and the close button.
        for (const QPoint at : { QPoint(5, 5), QPoint(5, shot.height() - 5) })
            QCOMPARE(shot.pixelColor(at), QColor(Qt::white));
    }

    void escapeOnStartPageKeepsWindowOpen()
    {
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Escape on the start page does nothing, and neither A nor Return opens a page or closes
        // the window.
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
        // Picking the direct proxy is a change, which enables Save; with nothing changed Save
        // stays disabled.
        if (closer == QLatin1String("btnSave"))
            page->findChild<QRadioButton *>(QStringLiteral("rbProxyDirect"))->click();
        // Searched on the page, not the start page.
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
        // A manual proxy with a server, left with Escape without saving.
        page->findChild<QRadioButton *>(QStringLiteral("rbProxyManual"))->click();
        page->findChild<QLineEdit *>(QStringLiteral("txtProxyServer"))->setText(QStringLiteral("proxy.example"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::mouseClick(button(&window, QStringLiteral("lblNetworkSettings")), Qt::LeftButton);
        // Reopening resets the form to the saved state, here the automatic proxy (the radio is
        // named as it stands), an empty field and a disabled Save.
        QVERIFY(page->findChild<QRadioButton *>(QStringLiteral("rbProxyAtomatic"))->isChecked());
        QVERIFY(page->findChild<QLineEdit *>(QStringLiteral("txtProxyServer"))->text().isEmpty());
        QVERIFY(!button(page, QStringLiteral("btnSave"))->isEnabled());
    }

    // The products page reads the store when it is opened, not when the window starts.
    void productsReadWhenOpened()
    {
        // Installed before the window exists, so only the tile can have read it.
        installProduct(QStringLiteral("sk.orvena.a"), QStringLiteral("A"));
        SettingsWindow window;
        auto *page = qobject_cast<ProductSettingsDialog *>(stack(window)->widget(1));
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("table")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button(&window, QStringLiteral("lblProductSettings")), Qt::LeftButton);
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("table")));
        // Five cells; the detail area is made when the row is first expanded.
        QCOMPARE(page->findChildren<CellWidget *>(QStringLiteral("row_0")).size(), 5);
    }

    // Return that no control takes presses the page's default button; nothing happens while that button is
    // disabled, and the start page has none for it.
    void returnPressesDefaultButton_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("saves");
        QTest::newRow("radio") << "rbProxyDirect" << true;
        QTest::newRow("field") << "txtProxyServer" << true;
        QTest::newRow("nothing changed") << QString() << false;
    }

    void returnPressesDefaultButton()
    {
        QFETCH(QString, focus);
        QFETCH(bool, saves);
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(button(&window, QStringLiteral("lblNetworkSettings")), Qt::LeftButton);
        QWidget *page = stack(window)->currentWidget();
        // With nothing chosen, Return goes to the page itself, and Save is disabled.
        QWidget *target = page;
        if (focus == QLatin1String("rbProxyDirect")) {
            target = page->findChild<QRadioButton *>(focus);
            // A click both changes the choice and gives the radio the focus.
            QTest::mouseClick(target, Qt::LeftButton);
        } else if (!focus.isEmpty()) {
            // A manual proxy first, so the server field takes text.
            page->findChild<QRadioButton *>(QStringLiteral("rbProxyManual"))->click();
            target = page->findChild<QLineEdit *>(focus);
            target->setFocus();
            QTest::keyClicks(target, QStringLiteral("proxy.example"));
        }
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        // A save returns to the start page; otherwise the network page (index 3) stays.
        QCOMPARE(stack(window)->currentIndex(), saves ? 0 : 3);
        // The settings file is written only by a save.
        QCOMPARE(QFile::exists(homeDir() + QStringLiteral("/.orvena/network.xml")), saves);
        if (focus == QLatin1String("txtProxyServer"))
            QCOMPARE(NetworkManager::loadSettings().server, QStringLiteral("proxy.example"));
    }

    // The second click of a double-click on a tile does not act on the page the first click opened; a click
    // after a double-click's time does.
    void doubleClickOnTileOpensPageOnce()
    {
        // Twelve products with zero-padded names; the last click below expands a row, so rows lie
        // under the tile's place once the page is open.
        for (int i = 0; i < 12; ++i)
            installProduct(QStringLiteral("sk.orvena.p%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("Produkt %1").arg(i, 2, 10, QLatin1Char('0')));
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPushButton *tile = button(&window, QStringLiteral("lblProductSettings"));
        // In window coordinates, because the events are sent to the window handle and not to the
        // button.
        const QPoint place = tile->mapTo(&window, tile->rect().center());
        QWindow *handle = window.windowHandle();
        // Press, release, press (a double-click to Qt), release, all at the tile's place.
        QTest::mouseDClick(handle, Qt::LeftButton, {}, place);
        const auto expanded = [&window] {
            int count = 0;
            for (auto *toggle : window.findChildren<OvrHyperlinkButton *>())
                count += toggle->isChecked() ? 1 : 0;
            return count;
        };
        // The second press of the double-click lands on the page but expands nothing.
        QCOMPARE(expanded(), 0);
        QCOMPARE(stack(window)->currentIndex(), 1);

        // Waits past the double-click interval, with 200 ms to spare, so the next press counts as
        // a new click.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QTest::mouseClick(handle, Qt::LeftButton, {}, place);
        QCOMPARE(expanded(), 1);
    }

    // While a PAC save waits for its script, Escape neither leaves the page nor the save; the window stays.
    void escapeWhilePacSaveWaits()
    {
        TestHttpServer server;
        QVERIFY(server.isListening());
        TestHttpServer::Resource silent;
        // The server takes the request but never answers, so the save keeps waiting.
        silent.stallBeforeResponse = true;
        server.setResource(QStringLiteral("/silent.pac"), silent);
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(button(&window, QStringLiteral("lblNetworkSettings")), Qt::LeftButton);
        auto *page = qobject_cast<NetworkSettingsDialog *>(stack(window)->currentWidget());
        page->findChild<QRadioButton *>(QStringLiteral("rbProxyPac"))->click();
        page->findChild<QLineEdit *>(QStringLiteral("txtProxyPac"))
                ->setText(server.url(QStringLiteral("/silent.pac")).toString());
        bool checked = false;
        // Runs while the Save click below is still waiting, since the save keeps processing events
        // until the script arrives.
        QTimer::singleShot(0, &window, [&] {
            // Acts only once the script request has reached the server.
            QTRY_COMPARE(server.requests(QStringLiteral("/silent.pac")).size(), 1);
            QTest::keyClick(&window, Qt::Key_Escape);
            QCOMPARE(stack(window)->currentIndex(), 3);
            // `close()` returns false while the save waits.
            QVERIFY(!window.close());
            checked = true;
            // Ends the wait, so the click below can return.
            NetworkManager::instance()->cancelApply();
        });
        QTest::mouseClick(button(page, QStringLiteral("btnSave")), Qt::LeftButton);
        QVERIFY(checked);
        QCOMPARE(stack(window)->currentIndex(), 3);
        // A cancelled PAC save writes no settings file.
        QVERIFY(!QFile::exists(homeDir() + QStringLiteral("/.orvena/network.xml")));
        QVERIFY(window.isVisible());
    }

    void closeButtonClosesWindow()
    {
        SettingsWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // `btnCancel` on the start page closes the whole window.
        QTest::mouseClick(button(&window, QStringLiteral("btnCancel")), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    // The window may not close, and so end the program, while a page's worker thread runs.
    void closeRefusedWhileWorkRuns()
    {
        InstallationManager *store = InstallationManager::instance();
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
        ModalWatch<InfoDialog> box;
        QTest::mouseClick(button(page, QStringLiteral("btnUninstallAll")), Qt::LeftButton);
        // Uninstalling runs in the background, so the page is still working right after the click.
        QVERIFY(page->isWorking());
        // `close()` is refused while that work runs.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QTRY_COMPARE(box.count, 1);
        QTRY_VERIFY(!page->isWorking());
        // Once the work has ended, the window closes.
        QVERIFY(window.close());
    }
};

KAVLO_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
