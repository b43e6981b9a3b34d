/*
 * Checks the products page of the settings window against a store that each test fills itself.
 * Helpers write product descriptors straight into the store's folders and add download URLs to the
 * `http_cache` table. Each test then builds a `ProductSettingsDialog`, calls `reset()` to build
 * its grid, and reads cells by row and column. Row 0 is the header, product n sits at row 1+2n
 * with its detail area at 2+2n, and a trailing row named `row_-1` closes the grid. `init()`
 * empties the store and rewrites a fake launcher script that appends its arguments to a file, so
 * run actions are checked by reading that file. Uninstall tests hold a use lock from a helper
 * process and catch the report dialogs with `ModalWatch`.
 */
#include "descriptor/xml/xmldocument.h"
#include "foundation/database.h"
#include "foundation/locations.h"
#include "install/installationmanager.h"
#include "launcherlook.h"
#include "modalwatch.h"
#include "testsupport.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/widgets/cellwidget.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/widgets/ovrsmallpushbutton.h"
#include "ui/widgets/ovrtoolbutton.h"
#include "ui/windows/settings/productsettingsdialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>

using namespace kavlo::test;
using namespace Qt::StringLiterals;

namespace {

// An installed version: its offline copy, written as the store keeps it (read back without a signature check).
// `actions` lists "id|name" entries; a name starting with "!" marks a hidden action.
void install(const QString &id, const QString &version, const QString &name, const QStringList &actions = {})
{
    // Stays empty when `actions` is empty, and then the descriptor gets no Actions element at all.
    QString actionXml;
    for (const QString &action : actions) {
        const QStringList parts = action.split(u'|');
        // Each entry must contain a '|', because `at(1)` is read without a check.
        const bool hidden = parts.at(1).startsWith(u'!');
        // For a hidden action the leading '!' is cut by `mid(1)` and a Hidden element is added.
        // Every action points at bin/app, which is written below.
        actionXml += u"<v:Action><v:Id>%1</v:Id><v:Name>%2</v:Name>%3<v:Path>bin/app</v:Path></v:Action>"_s.arg(
                parts.at(0), hidden ? parts.at(1).mid(1) : parts.at(1), hidden ? u"<v:Hidden/>"_s : QString());
    }
    // The vendor is derived from the name ("A" gives "Vendor of A"), and the expected rows in the
    // tests rely on that text.
    const QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData><v:Information>"
                        "<v:Id>%1</v:Id><v:Version>%2</v:Version><v:Name>%3</v:Name><v:Vendor>Vendor of %3</v:Vendor>"
                        "</v:Information>%4</v:SignedData></v:Vexo>\n"_s.arg(id, version, name,
                                actionXml.isEmpty() ? QString() : u"<v:Actions>"_s + actionXml + u"</v:Actions>"_s);
    InstallationManager *store = InstallationManager::instance();
    // The folder comes from the store itself, so the page finds the descriptor where it lists
    // products; the file is named after the id inside it.
    const QString dir = store->dirProductByIdAndVersion(id, QVersionNumber::fromString(version));
    writeFile(dir + u"/"_s + id + u".xml"_s, xml.toUtf8());
    // Gives the actions' path a file to point at.
    writeFile(dir + u"/bin/app"_s, "app");
}

// Links a download URL to a product id and version. The page shows such URLs as location links. A
// failing `QVERIFY` here returns only from this helper; QTest still records the failure.
void rememberUrl(const QString &url, const QString &id, const QString &version)
{
    QSqlQuery query(Database::instance()->connection());
    QVERIFY(query.prepare(u"INSERT INTO http_cache (url, product_id, product_version) VALUES (?, ?, ?)"_s));
    query.addBindValue(url);
    query.addBindValue(id);
    query.addBindValue(version);
    QVERIFY(query.exec());
}

QWidget *table(ProductSettingsDialog &page)
{
    // Before `reset()` this widget may be null or a placeholder not named "table", as
    // `builtWhenOpened` checks.
    return page.findChild<QScrollArea *>(u"products"_s)->widget();
}

QGridLayout *grid(ProductSettingsDialog &page)
{
    // Null if the table's layout is not a grid.
    return qobject_cast<QGridLayout *>(table(page)->layout());
}

// The widget in the grid at (row, column), and the first child of type T in it.
template <typename T = QWidget> T *at(ProductSettingsDialog &page, int row, int column)
{
    // An empty cell gives a null item, and a layout item without a widget gives a null widget.
    // Both return nullptr, which lets callers see that a detail area is not made yet.
    QLayoutItem *item = grid(page)->itemAtPosition(row, column);
    if (!item || !item->widget())
        return nullptr;
    // With the default `T` the cell widget itself is returned; otherwise its first descendant of
    // type `T`, such as the toggle inside column 4.
    if constexpr (std::is_same_v<T, QWidget>)
        return item->widget();
    else
        return item->widget()->findChild<T *>();
}

// The cell at (row, column) of a row's text: name, version or publisher.
CellWidget *textCell(ProductSettingsDialog &page, int row, int column)
{
    // Null if that cell is not a `CellWidget`.
    return qobject_cast<CellWidget *>(at(page, row, column));
}

// Name, version and publisher of each descriptor row, top to bottom.
QStringList rows(ProductSettingsDialog &page)
{
    QStringList out;
    // Product rows are the odd ones, and `r + 1 < rowCount` stops before the trailing row. With
    // two products rowCount is 6: r=1 and r=3 are read, r=5 is not. An empty store has rowCount 2,
    // so nothing is read. Column 2 holds the location links and is skipped.
    for (int r = 1; r + 1 < grid(page)->rowCount(); r += 2)
        out.append(textCell(page, r, 0)->text() + u" "_s + textCell(page, r, 1)->text() + u" "_s
                + textCell(page, r, 3)->text());
    return out;
}

// The detail area of the n-th row: made when the row is first expanded.
QWidget *detail(ProductSettingsDialog &page, int n)
{
    // Detail areas sit in the even row under the product row, in column 0.
    return at(page, 2 + 2 * n, 0);
}

// Whether the n-th row shows no detail area: hidden, or not made yet.
bool collapsed(ProductSettingsDialog &page, int n)
{
    return !detail(page, n) || detail(page, n)->isHidden();
}

OvrHyperlinkButton *toggle(ProductSettingsDialog &page, int n)
{
    // The toggle link sits in column 4 of the product row.
    return at<OvrHyperlinkButton>(page, 1 + 2 * n, 4);
}

// The detail area of the n-th row, expanded by its toggle: its buttons are made on the first expansion.
QWidget *expanded(ProductSettingsDialog &page, int n)
{
    // Emitted only when unchecked, so calling this on an open row does not close it; emitting the
    // signal acts as a click on the link.
    if (!toggle(page, n)->isChecked())
        emit toggle(page, n)->linkActivated(QString());
    return detail(page, n);
}

QPushButton *uninstallButton(ProductSettingsDialog &page, int n)
{
    // Found by its label among the detail area's small buttons; nullptr if the row has none.
    for (auto *button : expanded(page, n)->findChildren<OvrSmallPushButton *>())
        if (button->text() == u"Odinštalovať"_s)
            return button;
    return nullptr;
}

QString fakeLauncher()
{
    // The launcher's place in the installed bundle layout under the test home folder.
    return homeDir() + u"/Applications/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2"_s;
}

QString launcherRecord()
{
    // The fake launcher appends each argument here on its own line, so every expected record ends
    // in a newline.
    return homeDir() + u"/launcher-arguments.txt"_s;
}

// A second process holding a use lock on a folder, as a running product does (tests/main/helper_lockholder.cpp).
class UseLock
{
public:
    // Starts the helper and drops its first line. It then asks for a use lock on `path` with
    // "use", a tab, the path and a newline, and keeps the reply. Each wait lasts at most ten
    // seconds. If the helper stays silent, the reply is empty and `held()` is false.
    explicit UseLock(const QString &path)
    {
        m_process.start(helperPath(u"helper_lockholder"_s), {});
        m_process.waitForReadyRead(10000);
        m_process.readLine();
        m_process.write("use\t" + path.toUtf8() + "\n");
        m_process.waitForReadyRead(10000);
        m_answer = m_process.readLine().trimmed();
    }
    // Closing the helper's input lets it end and so release the lock before the next test.
    ~UseLock()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    // The lock counts as taken only when the helper replies starting with "use ok".
    bool held() const { return m_answer.startsWith("use ok"); }

private:
    QProcess m_process;
    QByteArray m_answer;
};

} // namespace

// The products page: its grid built from the store, and its run, uninstall and revoke actions.
class TestProductSettingsDialog : public QObject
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
        QTest::failOnWarning(QRegularExpression(u"No matching signal"_s));
        // The launcher that the run action starts: a fake in the installed layout, noting its arguments.
        Locations::installerMode = true;
        // Names sort as the running interface's language does.
        QLocale::setDefault(QLocale(QLocale::Slovak, QLocale::Slovakia));
    }

    // Every test starts with no descriptors, no launcher record and a freshly written launcher.
    void init()
    {
        QVERIFY(forgetDescriptors());
        QFile::remove(launcherRecord());
        // The script appends every argument it gets, one per line, to the record file in `$HOME`.
        writeFile(fakeLauncher(), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/launcher-arguments.txt\"\n");
        // Owner read, write and execute, so the page can start it; `runWithoutLauncherShowsError`
        // deletes it instead.
        QFile::setPermissions(fakeLauncher(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The grid is built when the page is opened, not with the page: a window holding the page starts without
    // reading the store.
    void builtWhenOpened()
    {
        install(u"sk.orvena.a"_s, u"1.0"_s, u"A"_s);
        ProductSettingsDialog page(nullptr);
        QVERIFY(!table(page) || table(page)->objectName() != u"table"_s);
        // "Uninstall all" stays disabled until the grid has been built and lists products.
        QVERIFY(!page.findChild<QPushButton *>(u"btnUninstallAll"_s)->isEnabled());
        // Reading the store happens here, not in the constructor.
        page.reset();
        QCOMPARE(table(page)->objectName(), u"table"_s);
        QCOMPARE(rows(page), QStringList{ u"A 1.0 Vendor of A"_s });
        QVERIFY(page.findChild<QPushButton *>(u"btnUninstallAll"_s)->isEnabled());
    }

    // A very long name is cut, whole in its tooltip, and keeps version, location, publisher and the toggle of its
    // row and of every other row in view; a version is never broken at its dots.
    void longNameKeepsColumnsInView()
    {
        const QString longName = u"Podpisovač elektronických dokumentov pre orgány verejnej moci s podporou "
                                 "kvalifikovaných certifikátov a časových pečiatok"_s;
        install(u"sk.orvena.long"_s, u"3.14.159"_s, longName);
        install(u"sk.orvena.short"_s, u"1.0"_s, u"B"_s);
        rememberUrl(u"https://apps.orvena.sk/signer/signer.xml"_s, u"sk.orvena.long"_s, u"3.14.159"_s);
        ProductSettingsDialog page(nullptr);
        // A fixed size makes the column widths checked below repeatable.
        page.resize(861, 418);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.reset();
        // Gives the layout a moment to settle after the rebuild on a visible page.
        QTest::qWait(50);
        auto *area = page.findChild<QScrollArea *>(u"products"_s);
        QWidget *viewport = area->viewport();
        // Nothing may push the table wider than its viewport.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        // Both product rows, all five columns: each cell must lie fully inside the viewport.
        for (int n = 0; n < 2; ++n) {
            for (int column = 0; column < 5; ++column) {
                QWidget *cell = at(page, 1 + 2 * n, column);
                const QRect place(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
                QVERIFY2(place.left() >= 0 && place.right() < viewport->width(),
                        qPrintable(u"row %1 column %2 at %3..%4 of %5"_s.arg(n)
                                           .arg(column)
                                           .arg(place.left())
                                           .arg(place.right())
                                           .arg(viewport->width())));
            }
        }
        // Row 3 is the second product: "B" sorts before the long name.
        CellWidget *name = textCell(page, 3, 0);
        QCOMPARE(name->toolTip(), longName);
        QCOMPARE(name->accessibleName(), name->text());
        // A trailing ellipsis (U+2026) marks the cut.
        QVERIFY(name->text().endsWith(QChar(0x2026)));
        QVERIFY(name->width() >= name->sizeHint().width());
        // The cut text fits in 260 pixels.
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= 260);
        CellWidget *version = textCell(page, 3, 1);
        QCOMPARE(version->text(), u"3.14.159"_s);
        QVERIFY(!version->wordWrap());
        QVERIFY(!version->hasHeightForWidth());
        QVERIFY(version->width() >= version->sizeHint().width());
        // The version's width hint is larger than its bare text width, so the layout has no reason
        // to squeeze or break it.
        QVERIFY(version->sizeHint().width() > version->fontMetrics().horizontalAdvance(version->text()));
        // A name shown whole gets no tooltip.
        QVERIFY(textCell(page, 1, 0)->toolTip().isEmpty());
        QCOMPARE(textCell(page, 1, 0)->text(), u"B"_s);
        // The publisher wraps within its column.
        QVERIFY(textCell(page, 3, 3)->wordWrap());
    }

    void emptyStore()
    {
        ProductSettingsDialog page(nullptr);
        page.reset();
        // Only the header and the trailing row.
        QCOMPARE(grid(page)->rowCount(), 2);
        // The trailing row is named `row_-1` and styled through its "class" property like a
        // product row.
        QCOMPARE(at(page, 1, 0)->objectName(), u"row_-1"_s);
        QCOMPARE(at(page, 1, 0)->property("class").toString(), u"row"_s);
        QCOMPARE(at<QLabel>(page, 0, 0)->text(), u"Názov"_s);
        QCOMPARE(at<QLabel>(page, 0, 3)->text(), u"Vydavateľ"_s);
        QVERIFY(!page.findChild<QPushButton *>(u"btnUninstallAll"_s)->isEnabled());
        // Forgetting remembered choices does not depend on installed products.
        QVERIFY(page.findChild<QPushButton *>(u"btnRevokeAutorun"_s)->isEnabled());
    }

    void sortedByNameVersionAndId()
    {
        // 1.9 must sort before 1.10, so versions compare as numbers and not as text.
        install(u"sk.orvena.beta"_s, u"1.10"_s, u"Beta"_s);
        install(u"sk.orvena.beta"_s, u"1.9"_s, u"Beta"_s);
        // The lowercase "alfa" still comes first under the Slovak locale set in `initTestCase`.
        install(u"sk.orvena.alfa"_s, u"3.0"_s, u"alfa"_s);
        install(u"sk.orvena.z"_s, u"2.0"_s, u"Gama"_s);
        install(u"sk.orvena.a"_s, u"2.0"_s, u"Gama"_s);
        ProductSettingsDialog page(nullptr);
        page.reset();
        QCOMPARE(rows(page),
                QStringList({ u"alfa 3.0 Vendor of alfa"_s, u"Beta 1.9 Vendor of Beta"_s, u"Beta 1.10 Vendor of Beta"_s,
                        u"Gama 2.0 Vendor of Gama"_s, u"Gama 2.0 Vendor of Gama"_s }));
        // Equal names and versions go by id: each row's uninstall button removes its own.
        QVERIFY(page.findChild<QPushButton *>(u"btnUninstallAll"_s)->isEnabled());
        for (int n = 0; n < 5; ++n) {
            // Each row's cells are named after its place in the sorted order.
            QCOMPARE(at(page, 1 + 2 * n, 2)->objectName(), u"row_"_s + QString::number(n));
            QVERIFY(qobject_cast<CellWidget *>(at(page, 1 + 2 * n, 2)));
            // The row below is kept for the detail area, made on the first expansion.
            QVERIFY(!detail(page, n));
            QVERIFY(expanded(page, n)->property("expandable").toBool());
            QVERIFY(qobject_cast<CellWidget *>(detail(page, n)));
            QVERIFY(!collapsed(page, n));
            QCOMPARE(detail(page, n)->objectName(), u"row_"_s + QString::number(n));
        }
        // With five products the trailing row is at 1 + 2 × 5 = 11.
        QCOMPARE(at(page, 11, 0)->objectName(), u"row_-1"_s);
    }

    void runControls()
    {
        // A product whose only action is hidden gets a default button that is disabled.
        install(u"sk.orvena.none"_s, u"1.0"_s, u"A none"_s, { u"secret|!Skryté"_s });
        install(u"sk.orvena.one"_s, u"1.0"_s, u"B one"_s, { u"run|Spustiť"_s, u"secret|!Skryté"_s });
        install(u"sk.orvena.two"_s, u"2.1"_s, u"C two"_s, { u"sign|Podpísať"_s, u"verify|Overiť"_s });
        ProductSettingsDialog page(nullptr);
        page.reset();

        auto *none = expanded(page, 0)->findChildren<OvrSmallPushButton *>().value(0);
        QCOMPARE(none->text(), u"Otvoriť"_s);
        QVERIFY(!none->isEnabled());

        auto *one = expanded(page, 1)->findChildren<OvrSmallPushButton *>().value(0);
        QCOMPARE(one->text(), u"Spustiť"_s);
        QCOMPARE(one->property("actionId").toString(), u"run"_s);
        QCOMPARE(one->property("productId").toString(), u"sk.orvena.one"_s);

        // With two visible actions the row gets a tool button showing the first action, with both
        // in its menu.
        auto *two = expanded(page, 2)->findChild<OvrToolButton *>();
        QVERIFY(two);
        QCOMPARE(two->text(), u"Podpísať"_s);
        QCOMPARE(two->popupMode(), QToolButton::MenuButtonPopup);
        const QList<QAction *> entries = two->menu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(1)->text(), u"Overiť"_s);
        // Each menu entry carries the product's version (2.1 here) for the run.
        QCOMPARE(entries.at(1)->property("productVersion").value<QVersionNumber>(), QVersionNumber(2, 1));

        // The menu entry starts a detached launcher with the action's product-id URL.
        entries.at(1)->trigger();
        // Waits, because the launcher runs detached and writes its record some time later. The
        // record has the form id:version#action=id.
        QTRY_COMPARE(readFile(launcherRecord()), QByteArray("orvena-kavlo2:sk.orvena.two:2.1#action=verify\n"));
        // Removed, so the second record is compared on its own.
        QFile::remove(launcherRecord());
        QTest::mouseClick(one, Qt::LeftButton);
        QTRY_COMPARE(readFile(launcherRecord()), QByteArray("orvena-kavlo2:sk.orvena.one:1.0#action=run\n"));
    }

    void runProductUrl_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("expected");
        // Without an action the URL has no fragment.
        QTest::newRow("no action") << "1.2"
                                   << "" << QByteArray("orvena-kavlo2:sk.orvena.x:1.2\n");
        // An empty string gives a null version, and the version part is then left out of the URL.
        QTest::newRow("null version") << ""
                                      << "run" << QByteArray("orvena-kavlo2:sk.orvena.x#action=run\n");
    }

    void runProductUrl()
    {
        QFETCH(QString, version);
        QFETCH(QString, action);
        QFETCH(QByteArray, expected);
        ProductSettingsDialog page(nullptr);
        page.reset();
        // `runProduct` reports whether the launcher could be started.
        QVERIFY(page.runProduct(u"sk.orvena.x"_s, QVersionNumber::fromString(version), action));
        QTRY_COMPARE(readFile(launcherRecord()), expected);
    }

    void runWithoutLauncherShowsError()
    {
        install(u"sk.orvena.one"_s, u"1.0"_s, u"One"_s, { u"run|Spustiť"_s });
        // Without the launcher the start fails, and the page must report it.
        QFile::remove(fakeLauncher());
        ProductSettingsDialog page(nullptr);
        page.reset();
        ModalWatch<ErrorDialog> box;
        // Qt's process warning for the failed start is expected, not a failure.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to execute \".*/kavlo2\" \"orvena-kavlo2:"_s));
        QTest::mouseClick(expanded(page, 0)->findChild<OvrSmallPushButton *>(), Qt::LeftButton);
        QVERIFY(box.count);
        QCOMPARE(box.text, u"Aplikáciu sa nepodarilo spustiť"_s);
        // A failed run leaves the grid as it was.
        QCOMPARE(rows(page).size(), 1);
    }

    void locationLinks()
    {
        install(u"sk.orvena.web"_s, u"2.0"_s, u"Web"_s);
        install(u"sk.orvena.old"_s, u"1.0"_s, u"Old"_s);
        install(u"sk.orvena.none"_s, u"1.0"_s, u"None"_s);
        const QString withAmpersand = u"https://apps.example.sk/vexo/web%20app.xml?a=1&b=2"_s;
        rememberUrl(withAmpersand, u"sk.orvena.web"_s, u"2.0"_s);
        rememberUrl(u"https://one.example/old.xml"_s, u"sk.orvena.old"_s, u"0.9"_s);
        rememberUrl(u"https://two.example/old.xml"_s, u"sk.orvena.old"_s, u"0.8"_s);
        ProductSettingsDialog page(nullptr);
        page.reset();
        // Sorted by name: None, Old, Web.
        QCOMPARE(rows(page).join(u','), u"None 1.0 Vendor of None,Old 1.0 Vendor of Old,Web 2.0 Vendor of Web"_s);

        // A product with no remembered URL shows no link.
        QVERIFY(at(page, 1, 2)->findChildren<OvrHyperlinkButton *>().isEmpty());
        // No URL for this version: those of every remembered version, the older first.
        const auto old = at(page, 3, 2)->findChildren<OvrHyperlinkButton *>();
        QCOMPARE(old.size(), 2);
        // 0.8 is older than 0.9, so its host comes first.
        QCOMPARE(old.at(0)->text(), u"two.example"_s);
        QCOMPARE(old.at(1)->text(), u"one.example"_s);

        auto *web = at<OvrHyperlinkButton>(page, 5, 2);
        // The link shows only the URL's host.
        QCOMPARE(web->text(), u"apps.example.sk"_s);
        // Escaped once, by the link when it renders: the target is the URL itself.
        QCOMPARE(QUrl(web->href()), QUrl(withAmpersand));
        // The stored href keeps a raw "&", not an escaped one.
        QVERIFY(web->href().contains(u"a=1&b=2"_s));
    }

    void expandingAndRebuildKeepsRow()
    {
        for (const char *id : { "sk.orvena.a", "sk.orvena.b", "sk.orvena.c" })
            install(QString::fromLatin1(id), u"1.0"_s, QString::fromLatin1(id));
        ProductSettingsDialog page(nullptr);
        page.reset();
        // Emitting the toggle's signal expands row 1 only.
        emit toggle(page, 1)->linkActivated(QString());
        QVERIFY(toggle(page, 1)->isChecked());
        QVERIFY(!collapsed(page, 1));
        QVERIFY(collapsed(page, 0));
        // Expanding another row closes the open one: at most one row is open at a time.
        emit toggle(page, 2)->linkActivated(QString());
        QVERIFY(!toggle(page, 1)->isChecked());
        QVERIFY(collapsed(page, 1));
        QVERIFY(!collapsed(page, 2));

        // A rebuild keeps the expanded row open.
        page.reset();
        QVERIFY(toggle(page, 2)->isChecked());
        QVERIFY(!collapsed(page, 2));
        QVERIFY(collapsed(page, 0));

        // A click on a cell expands that row too.
        QTest::mouseClick(at(page, 1, 3), Qt::LeftButton);
        QVERIFY(toggle(page, 0)->isChecked());
        QVERIFY(!collapsed(page, 0));
        QVERIFY(collapsed(page, 2));
    }

    // A row's buttons are made when it is first expanded, and Tab still goes from its toggle to them and on to
    // the next row.
    void detailMadeOnExpansion()
    {
        install(u"sk.orvena.a"_s, u"1.0"_s, u"A"_s, { u"run|Spustiť"_s });
        install(u"sk.orvena.b"_s, u"1.0"_s, u"B"_s, { u"run|Spustiť"_s });
        ProductSettingsDialog page(nullptr);
        page.reset();
        // No row has buttons before anything is expanded.
        QVERIFY(table(page)->findChildren<OvrSmallPushButton *>().isEmpty());
        page.show();
        page.activateWindow();
        // Keyboard focus and Tab need an active window.
        QVERIFY(QTest::qWaitForWindowActive(&page));

        QWidget *area = expanded(page, 0);
        const auto buttons = area->findChildren<OvrSmallPushButton *>();
        // The action's button comes first, then uninstall.
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), u"Spustiť"_s);
        QCOMPARE(buttons.at(1)->text(), u"Odinštalovať"_s);
        QVERIFY(buttons.at(0)->isVisible());
        // Expanding row 0 does not make row 1's detail area.
        QVERIFY(!detail(page, 1));

        toggle(page, 0)->setFocus();
        QCOMPARE(QApplication::focusWidget(), toggle(page, 0));
        // Tab goes from the toggle into the detail area, then on to the next row's toggle.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), buttons.at(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), buttons.at(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), toggle(page, 1));

        // Collapsed and expanded again: the same buttons, not a second set.
        emit toggle(page, 0)->linkActivated(QString());
        QVERIFY(collapsed(page, 0));
        QCOMPARE(expanded(page, 0)->findChildren<OvrSmallPushButton *>(), buttons);
    }

    void uninstallOne()
    {
        install(u"sk.orvena.a"_s, u"1.0"_s, u"A"_s);
        // Two versions of one id; row 0 is 1.0, the one removed.
        install(u"sk.orvena.a"_s, u"2.0"_s, u"A"_s);
        ProductSettingsDialog page(nullptr);
        page.reset();
        page.show();
        ModalWatch<InfoDialog> box;
        QTest::mouseClick(uninstallButton(page, 0), Qt::LeftButton);
        // Removal runs while `isWorking()` holds, so the report and the new grid are awaited.
        QTRY_VERIFY(box.count);
        QCOMPARE(box.text, u"Odinštalácia produktu prebehla úspešne."_s);
        QTRY_COMPARE(rows(page), QStringList{ u"A 2.0 Vendor of A"_s });
        QTRY_VERIFY(!page.isWorking());
        // Only the removed version's folder is gone.
        QVERIFY(!QDir(InstallationManager::instance()->dirProductByIdAndVersion(u"sk.orvena.a"_s, QVersionNumber(1, 0)))
                         .exists());
    }

    void uninstallInUseRefused()
    {
        install(u"sk.orvena.a"_s, u"1.0"_s, u"A"_s);
        const QString folder
                = InstallationManager::instance()->dirProductByIdAndVersion(u"sk.orvena.a"_s, QVersionNumber(1, 0));
        // Another process holds a use lock on the folder, as a running product would.
        UseLock running(folder);
        QVERIFY(running.held());
        ProductSettingsDialog page(nullptr);
        page.reset();
        page.show();
        ModalWatch<ErrorDialog> box;
        QTest::mouseClick(uninstallButton(page, 0), Qt::LeftButton);
        QTRY_VERIFY(box.count);
        QCOMPARE(box.text, u"Produkt nebolo možné odinštalovať. Pravdepodobne je stále používaný."_s);
        QTRY_VERIFY(!page.isWorking());
        // A refused removal leaves both the row and the folder.
        QCOMPARE(rows(page), QStringList{ u"A 1.0 Vendor of A"_s });
        QVERIFY(QDir(folder).exists());
    }

    void uninstallAll_data()
    {
        QTest::addColumn<bool>("oneInUse");
        QTest::newRow("all free") << false;
        QTest::newRow("one in use") << true;
    }

    void uninstallAll()
    {
        QFETCH(bool, oneInUse);
        install(u"sk.orvena.a"_s, u"1.0"_s, u"A"_s);
        install(u"sk.orvena.b"_s, u"1.0"_s, u"B"_s);
        install(u"sk.orvena.c"_s, u"3.0"_s, u"C"_s);
        // Kept in scope until the test ends, so the lock lasts through the whole uninstall.
        std::unique_ptr<UseLock> running;
        if (oneInUse) {
            running = std::make_unique<UseLock>(
                    InstallationManager::instance()->dirProductByIdAndVersion(u"sk.orvena.b"_s, QVersionNumber(1, 0)));
            QVERIFY(running->held());
        }
        ProductSettingsDialog page(nullptr);
        page.reset();
        page.show();
        ModalWatch<InfoDialog> info;
        ModalWatch<ErrorDialog> error;
        QTest::mouseClick(page.findChild<QPushButton *>(u"btnUninstallAll"_s), Qt::LeftButton);
        // One report or the other; which one depends on the lock.
        QTRY_VERIFY(info.count || error.count);
        QTRY_VERIFY(!page.isWorking());
        if (oneInUse) {
            QCOMPARE(info.count, 0);
            QCOMPARE(error.text,
                    u"Jeden alebo viac produktov nebolo možné odinštalovať. Pravdepodobne sú stále používané."_s);
            // The free products are removed, only the locked one stays, and no success box is
            // shown.
            QCOMPARE(rows(page), QStringList{ u"B 1.0 Vendor of B"_s });
        } else {
            QCOMPARE(error.count, 0);
            QCOMPARE(info.text, u"Odinštalácia produktov prebehla úspešne."_s);
            QVERIFY(rows(page).isEmpty());
            // With nothing left, "Uninstall all" disables itself.
            QVERIFY(!page.findChild<QPushButton *>(u"btnUninstallAll"_s)->isEnabled());
        }
    }

    // A cancel may land before, during or after the removals: in every case the run ends with a report, the
    // grid shows what the store holds, and the controller and its dialog are released.
    void cancelledUninstallAllEndsCleanly()
    {
        for (const char *id : { "sk.orvena.a", "sk.orvena.b", "sk.orvena.c" })
            install(QString::fromLatin1(id), u"1.0"_s, QString::fromLatin1(id));
        ProductSettingsDialog page(nullptr);
        page.reset();
        page.show();
        ModalWatch<InfoDialog> info;
        ModalWatch<ErrorDialog> error;
        QTest::mouseClick(page.findChild<QPushButton *>(u"btnUninstallAll"_s), Qt::LeftButton);
        // The progress dialog exists as soon as the click returns, as a child of the page.
        auto *progress = page.findChild<ProgressDialog *>();
        QVERIFY(progress);
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        // Cancels at once, so the cancel may land at any point of the run.
        progress->reject();
        QTRY_VERIFY(!page.isWorking());
        QTRY_VERIFY(page.findChildren<ProgressDialog *>().isEmpty());
        QCOMPARE(error.count, 0);
        // The cache is dropped so the list is read fresh from disk and compared with the grid.
        InstallationManager::instance()->clearCache();
        QCOMPARE(rows(page).size(), InstallationManager::instance()->listProducts(true).size());
        // Dropped again so the next test does not start from this listing.
        InstallationManager::instance()->clearCache();
    }

    void revokeRememberedChoices()
    {
        QSqlQuery query(Database::instance()->connection());
        // One remembered choice to forget.
        QVERIFY(query.exec(
                u"INSERT INTO product_settings2 (context, product_id, confirmation) VALUES ('c', 'p', 1)"_s));
        ProductSettingsDialog page(nullptr);
        page.reset();
        ModalWatch<InfoDialog> box;
        QTest::mouseClick(page.findChild<QPushButton *>(u"btnRevokeAutorun"_s), Qt::LeftButton);
        QVERIFY(box.count);
        QCOMPARE(box.text, u"Nastavenia automatického spúšťania aplikácií boli zrušené."_s);
        QVERIFY(query.exec(u"SELECT COUNT(*) FROM product_settings2"_s));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        // Nothing to forget: the box all the same.
        QTest::mouseClick(page.findChild<QPushButton *>(u"btnRevokeAutorun"_s), Qt::LeftButton);
        // A second box appears even when the table is already empty.
        QCOMPARE(box.count, 2);
    }

    void closeEmitsClosedFalse()
    {
        ProductSettingsDialog page(nullptr);
        page.reset();
        // The spy records the bool that `closed` carries.
        QSignalSpy closed(&page, &ProductSettingsDialog::closed);
        QTest::mouseClick(page.findChild<QPushButton *>(u"btnCancel"_s), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        // The close button reports false.
        QCOMPARE(closed.at(0).at(0).toBool(), false);
    }
};

KAVLO_TEST_MAIN(TestProductSettingsDialog)
#include "tst_productsettingsdialog.moc"
