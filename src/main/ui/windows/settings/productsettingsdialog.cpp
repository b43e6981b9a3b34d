#include "ui/windows/settings/productsettingsdialog.h"

#include "foundation/database.h"
#include "foundation/interruptedexception.h"
#include "foundation/locations.h"
#include "install/installationmanager.h"
#include "network/urlutils.h"
#include "network/vexomanager.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/productdetaildialog.h"
#include "ui/widgets/cellwidget.h"
#include "ui/widgets/elidetext.h"
#include "ui/widgets/initfocus.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/widgets/ovrsmallpushbutton.h"
#include "ui/widgets/ovrtoolbutton.h"
#include "ui/windows/settings/pagework.h"
#include "ui_productsettingsdialog.h"

#include <QApplication>
#include <QCollator>
#include <QDebug>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {
const char *const PropertyProductId = "productId";
const char *const PropertyProductVersion = "productVersion";
const char *const PropertyActionId = "actionId";

void setActionProperties(
        QObject *target, const QString &id, const QVersionNumber &version, const VexoFile::Action &action)
{
    target->setProperty(PropertyProductId, id);
    target->setProperty(PropertyProductVersion, QVariant::fromValue(version));
    target->setProperty(PropertyActionId, action.id());
}

// The widest a product's name is shown, in pixels; a longer one is cut, with the whole name as tooltip, so
// that the other columns stay in view.
constexpr int nameWidth = 260;

} // namespace

ProductSettingsDialog::ProductSettingsDialog(QWidget *parent) : QWidget(parent), ui(new Ui_ProductSettingsDialog)
{
    ui->setupUi(this);
    ui->products->setFocusPolicy(Qt::NoFocus);
    // The grid is built when the page is opened (reset()): reading and laying out every installed product
    // would hold up the window's start for a page that may never be shown.
    ui->btnUninstallAll->setEnabled(false);
}

ProductSettingsDialog::~ProductSettingsDialog()
{
    delete ui;
}

void ProductSettingsDialog::reset()
{
    rebuild(true);
}

void ProductSettingsDialog::on_btnCancel_clicked()
{
    emit closed(false);
}

QWidget *ProductSettingsDialog::createHeaderCell(QWidget *content, int gridColumn, QGridLayout *grid)
{
    auto *cell = new QWidget(grid->parentWidget());
    auto *box = new QVBoxLayout(cell);
    if (content)
        box->addWidget(content);
    grid->addWidget(cell, 0, gridColumn);
    return cell;
}

CellWidget *ProductSettingsDialog::createRowCell(int rowNumber, int gridRow, int gridColumn, QGridLayout *grid)
{
    auto *cell = new CellWidget(grid->parentWidget());
    cell->setProperty("class", QStringLiteral("row"));
    // Room for the row's top border of the page's sheet, which a frame would take from the sheet itself.
    cell->setContentsMargins(0, 1, 0, 0);
    cell->setObjectName(QStringLiteral("row_") + QString::number(rowNumber));
    grid->addWidget(cell, gridRow, gridColumn);
    return cell;
}

CellWidget *ProductSettingsDialog::createTextCell(
        int rowNumber, const QString &text, bool wrap, int gridRow, int gridColumn, QGridLayout *grid)
{
    CellWidget *cell = createRowCell(rowNumber, gridRow, gridColumn, grid);
    cell->setText(text, wrap);
    return cell;
}

CellWidget *ProductSettingsDialog::createCell(
        int rowNumber, QWidget *content, int gridRow, int gridColumn, QGridLayout *grid)
{
    CellWidget *cell = createRowCell(rowNumber, gridRow, gridColumn, grid);
    auto *box = new QVBoxLayout(cell);
    if (content)
        box->addWidget(content);
    box->addStretch(0);
    return cell;
}

QWidget *ProductSettingsDialog::createCell(
        int rowNumber, int gridRow, int gridColumn, int columnSpan, QGridLayout *grid)
{
    QWidget *cell = rowNumber >= 0 ? static_cast<QWidget *>(new CellWidget(grid->parentWidget()))
                                   : new QFrame(grid->parentWidget());
    cell->setObjectName(QStringLiteral("row_") + QString::number(rowNumber));
    grid->addWidget(cell, gridRow, gridColumn, 1, columnSpan);
    return cell;
}

void ProductSettingsDialog::refreshProducts()
{
    rebuild(false);
}

void ProductSettingsDialog::rebuild(bool opening)
{
    QString expanded;
    if (QWidget *old = ui->products->widget()) {
        const auto links = old->findChildren<OvrHyperlinkButton *>();
        for (OvrHyperlinkButton *link : links) {
            if (link->isChecked()) {
                expanded = link->objectName();
                break;
            }
        }
    }
    const int scrollX = ui->products->horizontalScrollBar()->value();
    const int scrollY = ui->products->verticalScrollBar()->value();
    if (opening) {
        // Nothing of the old grid is running when the page opens: it goes at once, without the restyling of
        // every cell that taking it out of the scroll area would cost.
        delete ui->products->widget();
    } else if (QWidget *old = ui->products->takeWidget()) {
        // After an uninstallation: one of its controls may still be on the stack.
        old->deleteLater();
    }

    const QString sheet = QStringLiteral("#table {background: none; } .row {border-top: 1px solid #c3c3c3;}");
    // Setting a style sheet restyles the whole page, even when it is the same.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // Built detached and shown whole at the end: a grid inside the visible scroll area would be laid out
    // again for every cell added.
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("table"));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    const QString headers[] = { tr("Názov"), tr("Verzia"), tr("Umiestnenie"), tr("Vydavateľ") };
    for (int column = 0; column < 4; ++column) {
        auto *label = new QLabel(headers[column]);
        label->setProperty("class", QStringLiteral("ovr-label-bold"));
        createHeaderCell(label, column, grid);
    }

    InstallationManager *store = InstallationManager::instance();
    // A descriptor reads its document on every call: the sort keys are read once.
    struct Entry
    {
        PVexoFile file;
        QString name;
        QVersionNumber version;
        QString id;
    };
    QList<Entry> files;
    for (const PVexoFile &file : store->getAllInstalledVexoFiles() + store->getAllExternalVexoFiles())
        files.append({ file, file->name(), file->version(), file->id() });
    QCollator collator;
    std::stable_sort(files.begin(), files.end(), [&collator](const Entry &a, const Entry &b) {
        if (const int byName = collator.compare(a.name, b.name); byName != 0)
            return byName < 0;
        if (const int byVersion = QVersionNumber::compare(a.version, b.version); byVersion != 0)
            return byVersion < 0;
        return a.id < b.id;
    });

    // Every product's remembered descriptor URLs, read at once rather than row by row.
    const QHash<QString, QList<VexoManager::WebUrl>> webUrls = VexoManager::instance()->getAllProductWebUrls();
    std::optional<QFontMetrics> nameMetrics;
    bool anyUninstallable = false;
    int n = 0;
    for (const Entry &entry : std::as_const(files)) {
        // Every row has the one below kept for its detail area.
        const int r = 1 + 2 * n;
        const PVexoFile &file = entry.file;
        const QString &name = entry.name;
        const QString &id = entry.id;
        const QVersionNumber &version = entry.version;

        // The texts are painted by their cells: a label each would be three more styled widgets per row.
        CellWidget *nameCell = createRowCell(n, r, 0, grid);
        nameCell->setTextMargins(-1, -1, 0, -1);
        if (!nameMetrics) {
            // All names share one font: it is looked up once, since polishing for it costs as much as the cell.
            nameCell->ensurePolished();
            nameMetrics.emplace(nameCell->fontMetrics());
        }
        const ElidedText elided = elideText(name, nameWidth, *nameMetrics);
        nameCell->setText(elided.shown);
        nameCell->setToolTip(elided.toolTip);
        // A version is never broken at its dots.
        createTextCell(n, version.toString(), false, r, 1, grid);

        // The links sit in the cell's own layout: a container of their own would cost a styled widget per row.
        // With nothing else in the cell but the closing stretch, no spacing is added beside a single link.
        CellWidget *locations = createCell(n, nullptr, r, 2, grid);
        auto *locationBox = static_cast<QVBoxLayout *>(locations->layout());
        locationBox->setSpacing(0);
        int linkIndex = 0;
        if (file->isExternal()) {
            auto *local = new OvrHyperlinkButton(tr("lokálne"), locations);
            local->setDisabled(true);
            locationBox->insertWidget(linkIndex++, local, 0, Qt::AlignLeft | Qt::AlignTop);
        } else {
            const QList<VexoManager::WebUrl> remembered = webUrls.value(id);
            QList<QUrl> urls = VexoManager::webUrlsOfVersion(remembered, version);
            if (urls.isEmpty())
                urls = VexoManager::webUrlsOfVersion(remembered, QVersionNumber());
            for (const QUrl &url : std::as_const(urls)) {
                // The link renders its text and target escaped: both go in as they are.
                auto *link = new OvrHyperlinkButton(url.host(QUrl::FullyDecoded).trimmed(), locations);
                link->setHref(url.toString().trimmed());
                connect(link, &QLabel::linkActivated, this,
                        [this, link, name](const QString &) { showLocation(name, QUrl(link->href())); });
                locationBox->insertWidget(linkIndex++, link, 0, Qt::AlignLeft | Qt::AlignTop);
            }
        }
        createTextCell(n, file->vendor(), true, r, 3, grid);

        auto *toggle = new OvrHyperlinkButton(tr("Viac"));
        toggle->setCheckedText(tr("Menej"));
        toggle->setProperty("arrow", true);
        toggle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        CellWidget *toggleCell = createCell(n, toggle, r, 4, grid);
        toggle->setObjectName(toggleCell->objectName());
        toggleCell->layout()->setContentsMargins(0, -1, 0, -1);
        connect(toggle, &QLabel::linkActivated, toggleCell, &CellWidget::open);

        QList<VexoFile::Action> actions = file->actions();
        actions.removeIf([](const VexoFile::Action &action) { return action.hidden(); });
        const bool external = file->isExternal();
        // The detail area is made, with its buttons, when the row is first expanded.
        toggleCell->setDetailMaker([this, grid, n, r, toggle, id, version, actions, external]() -> QWidget * {
            auto *detail = static_cast<CellWidget *>(createCell(n, r + 1, 0, 5, grid));
            detail->setProperty("expandable", true);
            detail->hide();
            detail->setContentBuilder([this, toggle, id, version, actions, external](CellWidget *cell) {
                buildDetail(cell, toggle, id, version, actions, external);
            });
            return detail;
        });
        anyUninstallable = anyUninstallable || !external;
        ++n;
    }

    QWidget *closing = createCell(-1, 1 + 2 * n, 0, 5, grid);
    closing->setProperty("class", QStringLiteral("row"));
    new QHBoxLayout(closing);
    grid->setRowStretch(grid->rowCount() - 1, 1);

    store->clearCache();
    VexoManager::instance()->clearCache();
    files.clear();

    ui->btnUninstallAll->setEnabled(anyUninstallable);
    ui->btnRevokeAutorun->setEnabled(true);
    ui->products->setWidget(table);
    // Every widget shown posts a repaint of its own, and the window then weighs each of thousands against all
    // its siblings; one repaint of every window does the same work once.
    QCoreApplication::removePostedEvents(nullptr, QEvent::UpdateLater);
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *shown : windows) {
        if (shown->isVisible())
            shown->update();
    }

    if (!expanded.isEmpty()) {
        const auto links = table->findChildren<OvrHyperlinkButton *>();
        for (OvrHyperlinkButton *link : links) {
            if (link->objectName() == expanded && link->property("arrow").isValid()) {
                emit link->linkActivated(QString());
                break;
            }
        }
    }
    initFocus(table);
    QTimer::singleShot(1, this, [this, scrollX, scrollY] {
        QCoreApplication::processEvents();
        ui->products->horizontalScrollBar()->setValue(scrollX);
        ui->products->verticalScrollBar()->setValue(scrollY);
    });
}

void ProductSettingsDialog::buildDetail(CellWidget *detail, QWidget *toggle, const QString &id,
        const QVersionNumber &version, const QList<VexoFile::Action> &actions, bool external)
{
    auto *detailBox = new QHBoxLayout(detail);
    QWidget *run;
    if (actions.isEmpty()) {
        auto *button = new OvrSmallPushButton(detail);
        button->setText(tr("Otvoriť"));
        button->setEnabled(false);
        run = button;
    } else if (actions.size() == 1) {
        auto *button = new OvrSmallPushButton(detail);
        button->setText(actions.first().name());
        setActionProperties(button, id, version, actions.first());
        connect(button, &QPushButton::clicked, this, &ProductSettingsDialog::onRunClicked);
        run = button;
    } else {
        auto *button = new OvrToolButton(detail);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setText(actions.first().name());
        setActionProperties(button, id, version, actions.first());
        connect(button, &QToolButton::clicked, this, &ProductSettingsDialog::onRunClicked);
        auto *menu = new QMenu(detail->parentWidget());
        for (const VexoFile::Action &action : actions) {
            QAction *entry = menu->addAction(action.name());
            setActionProperties(entry, id, version, action);
            connect(entry, &QAction::triggered, this, &ProductSettingsDialog::onRunClicked);
        }
        button->setMenu(menu);
        run = button;
    }
    run->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *uninstall = new OvrSmallPushButton(detail);
    uninstall->setText(tr("Odinštalovať"));
    uninstall->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    uninstall->setEnabled(!external);
    connect(uninstall, &QPushButton::clicked, this, [this, id, version] { uninstallProduct(id, version); });
    detailBox->addWidget(run);
    detailBox->addWidget(uninstall);
    detailBox->addStretch();
    // Made after every other row: Tab still goes from the row's toggle to its buttons.
    QWidget::setTabOrder(toggle, run);
    QWidget::setTabOrder(run, uninstall);
}

void ProductSettingsDialog::onRunClicked()
{
    const QObject *source = sender();
    if (!source)
        return;
    const QString id = source->property(PropertyProductId).toString();
    const auto version = source->property(PropertyProductVersion).value<QVersionNumber>();
    const QString actionId = source->property(PropertyActionId).toString();
    if (!runProduct(id, version, actionId)) {
        ErrorDialog box(tr("Spustenie aplikácie"), tr("Aplikáciu sa nepodarilo spustiť"), window());
        box.exec();
    }
}

bool ProductSettingsDialog::runProduct(const QString &id, const QVersionNumber &version, const QString &actionId)
{
    const QUrl url = UrlUtils::fromProductId(id, version, actionId);
    const QString program = Locations::fileMainApp();
    if (!QProcess::startDetached(program, { url.toString() })) {
        qWarning() << "Failed to execute" << program << url.toString();
        return false;
    }
    return true;
}

void ProductSettingsDialog::uninstallProduct(const QString &id, const QVersionNumber &version)
{
    const auto work = [](LambdaWorker *worker, QVariant data) {
        const QVariantList list = data.toList();
        const QString id = list.value(0).toString();
        const auto version = list.value(1).value<QVersionNumber>();
        InstallationManager *store = InstallationManager::instance();
        const ProgressCallback &progress = worker->progressCallback();
        // Cancelled during the removal: no value and no box. Cancelled during the clean-up: the removal's
        // result stands.
        QVariant outcome;
        try {
            outcome = QVariant::fromValue(store->uninstallProductByIdAndVersion(id, version, progress));
            store->cleanAll(progress);
        } catch (const InterruptedException &) { }
        emit worker->finished(outcome);
    };
    const auto done = [this](QVariant value) {
        const auto result = value.value<Result<bool>>();
        const QString title = tr("Odinštalácia produktu");
        if (!value.isValid()) {
            // Cancelled before anything was decided.
        } else if (result.isError() || !result.value) {
            ErrorDialog box(
                    title, tr("Produkt nebolo možné odinštalovať. Pravdepodobne je stále používaný."), window());
            box.setInfo(result.userMessage().toString());
            box.setAdvice(tr("Skúste operáciu vykonať neskôr."));
            box.setDevMsg(result.devMessage());
            box.exec();
        } else {
            InfoDialog box(title, UserMessage(tr("Odinštalácia produktu prebehla úspešne."), QString()), UserMessage(),
                    QString(), window());
            box.exec();
        }
        refreshProducts();
    };
    runPageWork(
            this, tr("Odinštalácia produktu"), work, QVariantList{ id, QVariant::fromValue(version) }, done, m_working);
}

void ProductSettingsDialog::on_btnUninstallAll_clicked()
{
    const auto work = [](LambdaWorker *worker, QVariant) {
        int result = -1;
        try {
            result = InstallationManager::instance()->uninstallAllProducts(worker->progressCallback());
        } catch (const InterruptedException &) {
            result = -1;
        }
        emit worker->finished(result);
    };
    const auto done = [this](QVariant value) {
        const int result = value.toInt();
        const QString title = tr("Odinštalácia produktov");
        if (result > 0) {
            InfoDialog box(title, UserMessage(tr("Odinštalácia produktov prebehla úspešne."), QString()), UserMessage(),
                    QString(), window());
            box.exec();
        } else if (result == 0) {
            ErrorDialog box(title,
                    tr("Jeden alebo viac produktov nebolo možné odinštalovať. Pravdepodobne sú stále používané."),
                    window());
            box.setAdvice(tr("Skúste operáciu vykonať neskôr."));
            box.exec();
        }
        refreshProducts();
    };
    runPageWork(this, tr("Odinštalácia produktov"), work, QVariant(), done, m_working);
}

void ProductSettingsDialog::on_btnRevokeAutorun_clicked()
{
    Database::instance()->clearAllConfirmations();
    InfoDialog box(tr("Nastavenia automatického spúšťania"),
            UserMessage(tr("Nastavenia automatického spúšťania aplikácií boli zrušené."), QString()), UserMessage(),
            QString(), window());
    box.exec();
}

void ProductSettingsDialog::showLocation(const QString &name, const QUrl &url)
{
    ProductDetailDialog box(name, url, this);
    box.exec();
}
