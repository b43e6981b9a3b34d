/*
 * Tests CellWidget rows inside a scroll area. Grid builds three rows of two cells tied to their
 * row by object name, arrow links in rows 0 and 1, and one hidden expandable label per row. A
 * click on a cell, or a call to open(), must highlight the whole row through a sheet keyed on the
 * row name. It must also expand that row only if it has an arrow, collapse the other rows and
 * scroll the cell into view. Content and detail widgets made on the first expansion, the
 * child-search rules for arrows and expandables, and a cell's own text matching a QLabel pixel for
 * pixel are covered as well.
 */
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/widgets/cellwidget.h"
#include "ui/widgets/ovrhyperlinkbutton.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidgetItem>

using namespace kavlo::test;

namespace {

// The part of a highlighted widget's sheet that follows its #row_N selector; highlighted()
// compares whole sheets built from it.
const QString highlight = QStringLiteral(" {background-color: #ededed;}");

// A grid as the products page builds it: per row two cells, an arrow link inside the first cell and one
// expandable widget directly under the grid widget. Row 2 has no arrow link. Rows are tall, so that the
// last one lies below the visible part of the scroll area.
struct Grid
{
    QScrollArea area;
    QWidget *grid = nullptr;
    // cells[row] holds the row's left and right cell in that order. Only rows 0 and 1 have an
    // arrow, so arrows has two entries.
    QList<CellWidget *> cells[3];
    OvrHyperlinkButton *arrows[2] = {};
    QWidget *expandables[3] = {};

    Grid()
    {
        area.resize(400, 300);
        grid = new QWidget;
        auto *layout = new QGridLayout(grid);
        for (int row = 0; row < 3; ++row) {
            const QString name = QStringLiteral("row_%1").arg(row);
            for (int column = 0; column < 2; ++column) {
                auto *cell = new CellWidget(grid);
                cell->setObjectName(name);
                // Each cell is at least 200 px tall in a 300 px area. Row 2 therefore starts at
                // 400 px or more, out of view until scrolled.
                cell->setMinimumSize(100, 200);
                // Cells go in even grid rows, and the odd grid row under each one holds that row's
                // expandable, spanning both columns.
                layout->addWidget(cell, row * 2, column);
                cells[row].append(cell);
            }
            if (row < 2) {
                auto *arrow = new OvrHyperlinkButton(QStringLiteral("Viac"), cells[row].first());
                arrow->setCheckedText(QStringLiteral("Menej"));
                arrow->setObjectName(name);
                arrow->setProperty("arrow", true);
                // Activating the arrow calls open() on the row's first cell, the path that the
                // tests emitting linkActivated take.
                QObject::connect(arrow, &QLabel::linkActivated, cells[row].first(), &CellWidget::open);
                arrows[row] = arrow;
            }
            auto *more = new QLabel(QStringLiteral("podrobnosti"), grid);
            more->setObjectName(name);
            more->setProperty("expandable", true);
            // Expandables start hidden, so shown() reads all false before any click.
            more->hide();
            layout->addWidget(more, row * 2 + 1, 0, 1, 2);
            expandables[row] = more;
        }
        area.setWidget(grid);
        area.show();
    }

    // Clicks inside the cell at (5, 5), then processes pending events so that the caller sees the
    // result.
    void click(CellWidget *cell)
    {
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
    }

    // The rows whose widgets carry the highlight.
    QList<int> highlighted() const
    {
        // A row counts only if both its cells and its expandable carry exactly the row's sheet.
        // For example, row 1 needs "#row_1 {background-color: #ededed;}" on all three.
        QList<int> rows;
        for (int row = 0; row < 3; ++row) {
            const QString sheet = QStringLiteral("#row_%1").arg(row) + highlight;
            bool all = true;
            for (CellWidget *cell : cells[row])
                all = all && cell->styleSheet() == sheet;
            if (all && expandables[row]->styleSheet() == sheet)
                rows.append(row);
        }
        return rows;
    }

    QList<bool> shown() const
    {
        // Visibility relative to grid reflects each widget's own shown state, whether or not the
        // grid is on screen.
        return { expandables[0]->isVisibleTo(grid), expandables[1]->isVisibleTo(grid),
            expandables[2]->isVisibleTo(grid) };
    }
};

} // namespace

class TestCellWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An expandable cell makes its content when its row is first expanded, before it is shown, and only once.
    void contentMadeOnFirstExpansion()
    {
        Grid grid;
        // An extra expandable CellWidget named row_1 joins row 1. Its builder must run only on
        // that row's first expansion, while it is still hidden.
        auto *detail = new CellWidget(grid.grid);
        detail->setObjectName(QStringLiteral("row_1"));
        detail->setProperty("expandable", true);
        detail->hide();
        int made = 0;
        bool hiddenWhenMade = false;
        detail->setContentBuilder([&](CellWidget *cell) {
            ++made;
            hiddenWhenMade = cell->isHidden();
            new QLabel(QStringLiteral("tlačidlá"), cell);
        });
        // Expanding row 0 must not run row 1's builder.
        grid.click(grid.cells[0].first());
        QCOMPARE(made, 0);
        grid.click(grid.cells[1].first());
        QCOMPARE(made, 1);
        QVERIFY(hiddenWhenMade);
        QVERIFY(detail->isVisibleTo(grid.grid));
        QVERIFY(detail->findChild<QLabel *>()->isVisibleTo(grid.grid));
        grid.click(grid.cells[0].first());
        QVERIFY(!detail->isVisibleTo(grid.grid));
        // Expanding row 1 again through its other cell reuses the content made the first time.
        grid.click(grid.cells[1].last());
        QCOMPARE(made, 1);
        QVERIFY(detail->isVisibleTo(grid.grid));
    }

    // A row's detail widget made by one of its cells on the row's first expansion, only once; it is
    // highlighted and shown like the row's other widgets, and a collapsed row makes none.
    void detailMadeOnFirstExpansion()
    {
        Grid grid;
        int made = 0;
        CellWidget *detail = nullptr;
        // The maker sits on row 1's right cell, yet a click on the row's left cell is what runs
        // it.
        grid.cells[1].last()->setDetailMaker([&]() -> QWidget * {
            ++made;
            detail = new CellWidget(grid.grid);
            detail->setObjectName(QStringLiteral("row_1"));
            detail->setProperty("expandable", true);
            detail->hide();
            return detail;
        });
        grid.click(grid.cells[0].first());
        QCOMPARE(made, 0);
        grid.click(grid.cells[1].first());
        QCOMPARE(made, 1);
        QVERIFY(detail->isVisibleTo(grid.grid));
        QCOMPARE(detail->styleSheet(), QStringLiteral("#row_1") + highlight);
        grid.click(grid.cells[0].first());
        QVERIFY(!detail->isVisibleTo(grid.grid));
        // Collapsing also clears the highlight from the detail widget, leaving its sheet empty.
        QVERIFY(detail->styleSheet().isEmpty());
        grid.click(grid.cells[1].last());
        QCOMPARE(made, 1);
        QVERIFY(detail->isVisibleTo(grid.grid));
    }

    void clickExpandsTheRowAndCollapsesTheOthers()
    {
        Grid g;
        QVERIFY(QTest::qWaitForWindowExposed(&g.area));
        // Row 0 is expanded by hand so that the click on row 1 has a row to collapse.
        g.arrows[0]->setChecked(true);
        g.expandables[0]->show();

        g.click(g.cells[1].last());
        QVERIFY(!g.arrows[0]->isChecked());
        QVERIFY(g.arrows[1]->isChecked());
        QCOMPARE(g.shown(), (QList<bool>{ false, true, false }));
        QCOMPARE(g.highlighted(), QList<int>{ 1 });
    }

    void clickScrollsTheCellIntoView()
    {
        Grid g;
        QVERIFY(QTest::qWaitForWindowExposed(&g.area));
        // At the top of the area, row 1 reaches from about 200 px to past the 300 px view.
        QCOMPARE(g.area.verticalScrollBar()->value(), 0);
        // Row 1 starts inside the visible part and ends below it.
        CellWidget *cell = g.cells[1].first();
        g.click(cell);
        QVERIFY2(g.area.verticalScrollBar()->value() > 0, "the clicked cell was not scrolled into view");
        // After scrolling, the cell's top in viewport coordinates must not be above 0, so the cell
        // is not cut off at the top.
        const QRect shown(cell->mapTo(g.area.viewport(), QPoint(0, 0)), cell->size());
        QVERIFY(shown.top() >= 0);
    }

    void clickNeverCollapses()
    {
        Grid g;
        // A second click in the expanded row, on its other cell, keeps the row expanded instead of
        // toggling it.
        g.click(g.cells[0].first());
        g.click(g.cells[0].last());
        QVERIFY(g.arrows[0]->isChecked());
        QCOMPARE(g.shown(), (QList<bool>{ true, false, false }));
    }

    void openAfterToggleOffCollapsesButKeepsTheHighlight()
    {
        Grid g;
        g.click(g.cells[0].first());
        // The arrow toggles itself off before open() runs, so open() sees it unchecked and
        // collapses the row while the row stays highlighted.
        Q_EMIT g.arrows[0]->linkActivated(QStringLiteral("#"));
        QVERIFY(!g.arrows[0]->isChecked());
        QCOMPARE(g.shown(), (QList<bool>{ false, false, false }));
        QCOMPARE(g.highlighted(), QList<int>{ 0 });
    }

    void openAfterToggleOnExpands()
    {
        Grid g;
        QVERIFY(QTest::qWaitForWindowExposed(&g.area));
        g.click(g.cells[0].first());
        // Scrolling back to the top after row 0's click shows that opening row 1 scrolls the area
        // again.
        g.area.verticalScrollBar()->setValue(0);
        Q_EMIT g.arrows[1]->linkActivated(QStringLiteral("#"));
        QVERIFY(g.arrows[1]->isChecked());
        QVERIFY(!g.arrows[0]->isChecked());
        QCOMPARE(g.shown(), (QList<bool>{ false, true, false }));
        QCOMPARE(g.highlighted(), QList<int>{ 1 });
        QVERIFY(g.area.verticalScrollBar()->value() > 0);
    }

    void rowWithoutArrowNeverExpands()
    {
        Grid g;
        g.click(g.cells[0].first());
        // Row 2 has no arrow, so clicking it collapses row 0 and moves the highlight but expands
        // nothing.
        g.click(g.cells[2].last());
        QCOMPARE(g.shown(), (QList<bool>{ false, false, false }));
        QVERIFY(!g.arrows[0]->isChecked());
        QCOMPARE(g.highlighted(), QList<int>{ 2 });
    }

    void lastArrowOfTheRowDecides_data()
    {
        QTest::addColumn<bool>("firstChecked");
        QTest::addColumn<bool>("secondChecked");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("first unchecked, last checked") << false << true << true;
        QTest::newRow("first checked, last unchecked") << true << false << false;
    }

    void lastArrowOfTheRowDecides()
    {
        QFETCH(bool, firstChecked);
        QFETCH(bool, secondChecked);
        QFETCH(bool, expanded);
        Grid g;
        // A second arrow of row 0, later in child-search order than the first.
        auto *second = new OvrHyperlinkButton(QStringLiteral("Viac"), g.cells[0].last());
        second->setCheckedText(QStringLiteral("Menej"));
        second->setObjectName(QStringLiteral("row_0"));
        // The arrow property is present even with the value false, so this second arrow still
        // counts. Being later in child order, its checked state decides over the first arrow's.
        second->setProperty("arrow", false);
        g.arrows[0]->setChecked(firstChecked);
        second->setChecked(secondChecked);
        // open() is called directly, so no arrow toggles first.
        g.cells[0].first()->open();
        QCOMPARE(g.expandables[0]->isVisibleTo(g.grid), expanded);
    }

    void onlyDirectChildrenAreExpandable()
    {
        Grid g;
        // Expandables nested inside a cell are not direct children of the grid widget and are left
        // alone: row 0's stays hidden and row 1's stays shown.
        auto *nested = new QLabel(QStringLiteral("vnorené"), g.cells[0].first());
        nested->setObjectName(QStringLiteral("row_0"));
        nested->setProperty("expandable", true);
        nested->hide();
        auto *otherRowNested = new QLabel(QStringLiteral("vnorené"), g.cells[1].first());
        otherRowNested->setObjectName(QStringLiteral("row_1"));
        otherRowNested->setProperty("expandable", true);
        otherRowNested->show();
        // Row 2's expandable carries the property with the value false and is shown. The click on
        // row 0 still hides it like any other row's.
        g.expandables[2]->setProperty("expandable", false);
        g.expandables[2]->show();

        g.click(g.cells[0].first());
        QVERIFY(!nested->isVisibleTo(g.grid));
        QVERIFY(otherRowNested->isVisibleTo(g.grid));
        // The property counts by its existence, not its value.
        QCOMPARE(g.shown(), (QList<bool>{ true, false, false }));
    }

    void highlightColoursTheRow()
    {
        Grid g;
        QVERIFY(QTest::qWaitForWindowExposed(&g.area));
        g.click(g.cells[0].first());
        const QImage row = g.cells[0].last()->grab().toImage();
        const QImage other = g.cells[1].last()->grab().toImage();
        // The middle pixel of the highlighted row's right cell must be the #ededed highlight
        // colour, and the other row's must not.
        QCOMPARE(row.pixelColor(row.width() / 2, row.height() / 2), QColor(0xED, 0xED, 0xED));
        QVERIFY(other.pixelColor(other.width() / 2, other.height() / 2) != QColor(0xED, 0xED, 0xED));

        // The next row's click takes the colour from the first row.
        g.click(g.cells[1].first());
        const QImage before = g.cells[0].last()->grab().toImage();
        const QImage now = g.cells[1].last()->grab().toImage();
        QVERIFY(before.pixelColor(before.width() / 2, before.height() / 2) != QColor(0xED, 0xED, 0xED));
        QCOMPARE(now.pixelColor(now.width() / 2, now.height() / 2), QColor(0xED, 0xED, 0xED));
    }

    // A cell's own text is sized and painted as the label it stands for: a top-left plain-text label alone in a
    // layout of the cell, before a closing stretch, in the launcher's look. Last, since it applies the look.
    void textAsLabelInLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("rightMargin");
        QTest::addColumn<bool>("highlighted");
        // A rightMargin of -1 keeps the layout's margin and 0 removes it. The rows cover wrapping,
        // an unbreakable long word, empty text, right-to-left text and a tab.
        QTest::newRow("version") << QStringLiteral("3.14.159") << false << -1 << false;
        QTest::newRow("name without right margin") << QStringLiteral("Prehliadač dokumentov") << false << 0 << false;
        QTest::newRow("name highlighted") << QStringLiteral("Prehliadač dokumentov") << false << 0 << true;
        QTest::newRow("publisher wrapped")
                << QStringLiteral("Orvena, a.s., divízia elektronického podpisu a časových pečiatok") << true << -1
                << false;
        QTest::newRow("publisher unbreakable")
                << QStringLiteral("Orvena-elektronický-podpis-a-časové-pečiatky-pre-verejnú-správu") << true << -1
                << false;
        QTest::newRow("empty publisher") << QString() << true << -1 << false;
        QTest::newRow("right to left") << QStringLiteral("شركة البرمجيات المحدودة") << false << -1 << false;
        QTest::newRow("tab") << QStringLiteral("A\tB") << false << -1 << false;
    }

    void textAsLabelInLayout()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QFETCH(int, rightMargin);
        QFETCH(bool, highlighted);
        applyLauncherLook();
        QWidget host;
        // Both cells carry the row class with its top border and a one-pixel top margin, so both
        // are drawn with the same row line.
        host.setStyleSheet(QStringLiteral(".row {border-top: 1px solid #c3c3c3;}"));
        host.resize(700, 300);
        const auto makeCell = [&]() {
            auto *cell = new CellWidget(&host);
            cell->setObjectName(QStringLiteral("row_0"));
            cell->setProperty("class", QStringLiteral("row"));
            cell->setContentsMargins(0, 1, 0, 0);
            if (highlighted)
                cell->setStyleSheet(QStringLiteral("#row_0") + highlight);
            return cell;
        };
        // The reference is a CellWidget holding a plain-text, top-left QLabel before a closing
        // stretch. The cell under test gets only setText and setTextMargins and must measure and
        // paint the same.
        CellWidget *reference = makeCell();
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(wrap);
        auto *box = new QVBoxLayout(reference);
        // -1 keeps the style's margin on that side.
        box->setContentsMargins(-1, -1, rightMargin, -1);
        box->addWidget(label);
        box->addStretch(0);
        CellWidget *cell = makeCell();
        cell->setText(text, wrap);
        cell->setTextMargins(-1, -1, rightMargin, -1);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QCOMPARE(cell->text(), text);
        QCOMPARE(cell->wordWrap(), wrap);
        QCOMPARE(cell->accessibleName(), text);
        // The cell has no child widgets: it draws its text itself.
        QVERIFY(cell->children().isEmpty());
        QCOMPARE(cell->sizeHint(), reference->sizeHint());
        QCOMPARE(cell->minimumSizeHint(), reference->minimumSizeHint());
        QCOMPARE(cell->hasHeightForWidth(), reference->hasHeightForWidth());
        QCOMPARE(QWidgetItem(cell).expandingDirections(), QWidgetItem(reference).expandingDirections());
        // Also just as wide as the text on one line, and a pixel narrower or wider.
        const int line = QFontMetrics(label->font()).horizontalAdvance(text) + cell->sizeHint().width()
                - label->sizeHint().width();
        // line is the one-line text width plus what the cell adds around the label, so heights are
        // also compared exactly at the wrap point and one pixel either side.
        for (const int width : { 30, 90, 150, 400, line - 1, line, line + 1 })
            QCOMPARE(cell->heightForWidth(width), reference->heightForWidth(width));

        // As narrow as it may be, as wide as it wants, and wider.
        for (const int width : { cell->minimumSizeHint().width(), cell->sizeHint().width(), 400 }) {
            // Heights below 80 are raised to 80. Both widgets get the same size, one below the
            // other, and their grabs must match pixel for pixel.
            const int height = qMax(cell->hasHeightForWidth() ? cell->heightForWidth(width) : 0, 80);
            reference->setGeometry(0, 0, width, height);
            cell->setGeometry(0, height, width, height);
            QCoreApplication::processEvents();
            const QImage expected = reference->grab().toImage();
            QCOMPARE(cell->grab().toImage(), expected);
        }
    }
};

KAVLO_TEST_MAIN(TestCellWidget)
#include "tst_cellwidget.moc"
