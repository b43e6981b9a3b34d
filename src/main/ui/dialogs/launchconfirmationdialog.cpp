/*
 * Asks which of several launch candidates to run and how. The constructor adds one radio button
 * and one products page per candidate, in the same order, so that radio i shows page i. It
 * preselects the first candidate that has products and no Ask setting. When LaunchController
 * reports a remembered answer for a candidate, the constructor stops early and exec accepts
 * without showing anything. updateUi rebuilds the buttons, the remember checkbox, the message
 * panel and the size from `selected`. Each button slot stores `response` and `rememberedChoice`
 * before closing.
 */
#include "ui/dialogs/launchconfirmationdialog.h"

#include "network/urlutils.h"
#include "ui/dialogs/logsdialog.h"
#include "ui/dialogs/productdetaildialog.h"
#include "ui/dialogs/weblink.h"
#include "ui/widgets/elidetext.h"
#include "ui/widgets/fittoscreen.h"
#include "ui/widgets/initfocus.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui_launchconfirmationdialog.h"

#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using AutoConfirmation = LaunchController::AutoConfirmation;
using ConfirmationResponse = LaunchController::ConfirmationResponse;

namespace {
// The base size is 730x500 and the width may grow to 1024; the height is capped at 768, and 20 px
// is added to both for the frame.
constexpr int baseWidth = 730;
constexpr int wideWidth = 1024;
constexpr int baseHeight = 500;
constexpr int maxHeight = 768;
constexpr int frameAllowance = 20;
// The widest a product's name is shown in the details, in pixels; a longer one is cut, whole in its tooltip.
constexpr int productNameWidth = 260;
// The side margins of the panel that holds the radio buttons.
constexpr int radioMargins = 48 + 40;
// Notes of more lines than this at the base width widen the dialog while the details are shown.
constexpr double notesLinesBeforeWidening = 3.0;

const QColor messageColour(0xd0, 0x19, 0x0f);
const QColor disabledMessageColour(0x78, 0x78, 0x78);

// A 1 px widget drawn only as a grey bottom border, used as a horizontal rule in the product
// grids.
QWidget *separator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setMinimumSize(1, 1);
    line->setStyleSheet(QStringLiteral("border-bottom: 1px solid #c3c3c3;"));
    return line;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text, so a product's name or vendor is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Button texts treat "&" as a mnemonic marker; a candidate's name is shown as it is.
QString buttonText(const QString &text)
{
    QString escaped = text;
    // "A&B" becomes "A&&B", which the button shows as "A&B".
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The radio's text: the name, cut to leave room for the suffix within the dialog's base width (measured in
// bold, as a chosen radio shows it); a cut name is whole in the tooltip.
QString radioText(QRadioButton *radio, const QString &name, const QString &suffix)
{
    const QString whole = suffix.isEmpty() ? name : name + QLatin1Char(' ') + suffix;
    // Polishing first ensures the font and style metrics used below are the ones the radio will
    // show.
    radio->ensurePolished();
    QFont bold = radio->font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics metrics(bold);
    const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio)
            + radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio);
    // If the indicator and spacing together were 20 px, the room would be 730 - 88 - 20 = 622 px.
    const int room = baseWidth - radioMargins - indicator;
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    const int suffixWidth = suffix.isEmpty() ? 0 : metrics.horizontalAdvance(QLatin1Char(' ') + suffix);
    radio->setToolTip(whole);
    // The suffix is always kept whole and only the name is cut; qMax keeps the width at 0 when the
    // suffix alone is wider than the room.
    const QString shortName = metrics.elidedText(name, Qt::ElideRight, qMax(room - suffixWidth, 0));
    return suffix.isEmpty() ? shortName : shortName + QLatin1Char(' ') + suffix;
}

bool remembers(AutoConfirmation choice)
{
    // Only Run and RunOffline count as remembered answers that tick the checkbox.
    return choice == AutoConfirmation::Run || choice == AutoConfirmation::RunOffline;
}
} // namespace

LaunchConfirmationDialog::LaunchConfirmationDialog(
        const QList<LaunchController::LaunchInfo> &launchInfos, QWidget *parent)
    : QDialog(parent), ui(new Ui_LaunchConfirmationDialog), launchInfos(launchInfos)
{
    ui->setupUi(this);
    autoConfirmed = false;
    ui->pnlDetails->hide();
    // Message text is red while the window is active or inactive and grey when disabled.
    QPalette framePalette = ui->pnlMsg->palette();
    framePalette.setColor(QPalette::Active, QPalette::WindowText, messageColour);
    framePalette.setColor(QPalette::Inactive, QPalette::WindowText, messageColour);
    framePalette.setColor(QPalette::Disabled, QPalette::WindowText, disabledMessageColour);
    ui->pnlMsg->setPalette(framePalette);
    // The radio buttons' focus chain starts at the dialog, which can take the focus only while it is built.
    setFocusPolicy(Qt::TabFocus);
    auto *applicationsLayout = new QVBoxLayout(ui->applications);
    applicationsLayout->setContentsMargins(0, 0, 0, 0);
    applicationsLayout->setSpacing(4);

    // Counting the raw names decides which radios get a version: two candidates named "App" could
    // show "App (1.2)" and "App (1.3)".
    QHash<QString, int> nameCounts;
    for (const LaunchController::LaunchInfo &info : launchInfos)
        ++nameCounts[info.name()];

    const std::optional<LaunchController::RememberedAnswer> decided = LaunchController::rememberedAnswer(launchInfos);
    QWidget *previous = this;
    QRadioButton *firstRadio = nullptr;
    bool preselected = false;
    for (int i = 0; i < launchInfos.size(); ++i) {
        const LaunchController::LaunchInfo &info = launchInfos.at(i);
        auto *radio = new QRadioButton(ui->applications);
        applicationsLayout->addWidget(radio);
        // The tab chain starts at the dialog itself and runs through the radios in list order.
        setTabOrder(previous, radio);
        previous = radio;
        if (!firstRadio)
            firstRadio = radio;
        // toggled fires for both the radio that loses the check and the one that gains it; select
        // handles both.
        connect(radio, &QRadioButton::toggled, this, [this, i](bool checked) { select(i, checked); });

        QString label = info.name();
        // A blank name falls back to a product id guessed from the URL and then to "<Neznáme>".
        // The version check below still uses the raw name.
        if (label.trimmed().isEmpty()) {
            label = UrlUtils::quessProductId(info.url());
            if (label.isEmpty())
                label = tr("<Neznáme>");
        }
        QString version;
        if (nameCounts.value(info.name()) >= 2 && !info.products().isEmpty())
            version = info.products().constFirst().newVersion().normalized().toString();
        QString suffix;
        // The recommendation goes only to the first candidate and only when there are at least
        // two: "(1.2, odporúčané)", or "(odporúčané)" without a version.
        if (i == 0 && launchInfos.size() >= 2)
            suffix = version.isEmpty() ? tr("(odporúčané)") : tr("(%1, odporúčané)").arg(version);
        else if (!version.isEmpty())
            suffix = QStringLiteral("(%1)").arg(version);
        radio->setText(buttonText(radioText(radio, label, suffix)));

        // Candidates without products or set to Ask can be neither preselected nor auto-confirmed.
        if (info.products().isEmpty() || info.autoConfirmation() == AutoConfirmation::Ask)
            continue;
        if (!preselected) {
            preselected = true;
            // Checking the radio triggers select, which sets `selected` and calls updateUi while
            // the dialog is still being built.
            radio->setChecked(true);
        }
        // This return leaves the later radios and all product pages unbuilt; exec then accepts
        // without showing the dialog.
        if (decided && decided->index == i) {
            response = decided->response;
            rememberedChoice = decided->autoConfirmation;
            autoConfirmed = true;
            // The answer belongs to the candidate that gave it, also when an earlier one was preselected.
            selected = info;
            return;
        }
    }

    // When no candidate qualified, the first one is checked; with an empty list nothing is
    // selected.
    if (firstRadio && !preselected)
        firstRadio->setChecked(true);

    // The tab chain goes on to the checkbox, the details link and then the location links of every
    // page in turn.
    setTabOrder(previous, ui->cbRemeber);
    setTabOrder(ui->cbRemeber, ui->toggleDetails);
    previous = ui->toggleDetails;
    for (const LaunchController::LaunchInfo &info : launchInfos)
        previous = addProductsPage(info, previous);
    // The radio checked earlier could not switch the page because no page existed yet, so the
    // matching page is chosen here. Every layout item is a radio, which makes the cast hold.
    for (int i = 0; i < applicationsLayout->count(); ++i) {
        if (static_cast<QRadioButton *>(applicationsLayout->itemAt(i)->widget())->isChecked())
            ui->products->setCurrentIndex(i);
    }

    // A single candidate gets a prompt and a checkbox text worded for one application.
    if (launchInfos.size() == 1) {
        ui->lblPrompt->setText(tr("Chcete spustiť nasledovnú aplikáciu?"));
        ui->cbRemeber->setText(tr("Viac sa nepýtať"));
    }
    // From here on the dialog itself is no tab stop.
    setFocusPolicy(Qt::NoFocus);
    updateUi();
    initFocus(this);
}

LaunchConfirmationDialog::~LaunchConfirmationDialog()
{
    delete ui;
}

int LaunchConfirmationDialog::exec()
{
    // setResult makes result() agree with the value returned without showing the dialog.
    if (autoConfirmed) {
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return QDialog::exec();
}

void LaunchConfirmationDialog::select(int index, bool checked)
{
    // The layout holds only the radios, in list order, so item `index` is that candidate's radio.
    auto *radio = qobject_cast<QRadioButton *>(ui->applications->layout()->itemAt(index)->widget());
    QFont font = radio->font();
    // A checked radio is bold, which matches the font radioText measured with.
    font.setWeight(checked ? QFont::Bold : QFont::Normal);
    radio->setFont(font);
    // The radio losing the check only returns to normal weight; the newly checked one moves the
    // selection.
    if (!checked)
        return;
    selected = launchInfos.at(index);
    ui->products->setCurrentIndex(index);
    updateUi();
}

QWidget *LaunchConfirmationDialog::addProductsPage(const LaunchController::LaunchInfo &launchInfo, QWidget *previous)
{
    // Each page is a scroll area, so a long product list scrolls inside the capped height.
    auto *area = new QScrollArea(ui->products);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    auto *page = new QWidget(area);
    auto *grid = new QGridLayout(page);
    grid->setSpacing(12);
    grid->setColumnMinimumWidth(0, 0);
    // An empty item in column 4 makes the grid five columns wide, which the notes and separators
    // span.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 4);

    const QList<LaunchController::ProductInfo> products = launchInfo.products();
    // Only the first product's notes are shown.
    if (!products.isEmpty() && !products.constFirst().notes().isEmpty()) {
        auto *notes = new QLabel(page);
        // updateUi finds the notes label by this object name to decide the width.
        notes->setObjectName(QStringLiteral("notes"));
        notes->setWordWrap(true);
        notes->setTextFormat(Qt::RichText);
        notes->setText(products.constFirst().notes());
        // Signed content, but its links still go only to the web.
        notes->setOpenExternalLinks(false);
        notes->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(notes, &QLabel::linkActivated, notes, [](const QString &link) { openWebLink(link); });
        grid->addWidget(notes, 0, 0, 1, 5);
        // A 20 px gap sits under the notes; the headers always go to row 2, so without notes rows
        // 0 and 1 stay empty.
        grid->addItem(new QSpacerItem(1, 20, QSizePolicy::Fixed, QSizePolicy::Fixed), 1, 0);
    }

    const QStringList headers = { tr("Názov"), tr("Verzia"), tr("Umiestnenie"), tr("Vydavateľ") };
    for (int column = 0; column < headers.size(); ++column) {
        auto *header = new QLabel(headers.at(column), page);
        header->setProperty("class", QStringLiteral("ovr-label-bold"));
        grid->addWidget(header, 2, column);
    }
    grid->addWidget(separator(page), 3, 0, 1, 5);

    for (const LaunchController::ProductInfo &product : products) {
        // rowCount is the next free row; each product fills that row and a separator in the row
        // after it.
        const int row = grid->rowCount();
        QLabel *name = plainLabel(QString(), page);
        setElidedText(name, product.productName(), productNameWidth);
        grid->addWidget(name, row, 0);
        grid->addWidget(plainLabel(product.newVersion().toString(), page), row, 1);
        auto *location = new OvrHyperlinkButton(page);
        location->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // A product that is not external gets a link that opens its detail dialog and becomes the
        // next tab stop; the lambda keeps its own copy of the product.
        if (!product.external()) {
            location->setText(locationLinkText(product.location()));
            location->setHref(locationLinkTarget(product.location()));
            location->setFocusPolicy(Qt::TabFocus);
            setTabOrder(previous, location);
            connect(location, &QLabel::linkActivated, this, [this, product](const QString &) {
                ProductDetailDialog detail(product.productName(), product.location(), this);
                detail.exec();
            });
            previous = location;
        } else {
            // No tab stop; the next link follows the last one that is (Qt ignores a tab order after a widget
            // without focus).
            location->setText(tr("lokálne"));
            location->setEnabled(false);
            location->setFocusPolicy(Qt::NoFocus);
        }
        grid->addWidget(location, row, 2, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(plainLabel(product.productVendor(), page), row, 3);
        grid->addWidget(separator(page), row + 1, 0, 1, 5, Qt::AlignTop);
    }
    // With no products, a single separator spanning four columns closes the header.
    if (products.isEmpty())
        grid->addWidget(separator(page), grid->rowCount(), 0, 1, 4, Qt::AlignTop);
    // Stretching the last row keeps the rows packed at the top of the page.
    grid->setRowStretch(grid->rowCount() - 1, 1);

    area->setWidget(page);
    ui->products->addWidget(area);
    // The last tab stop is returned so that the next page's links follow it.
    return previous;
}

void LaunchConfirmationDialog::updateUi()
{
    const AutoConfirmation remembered = selected.autoConfirmation();
    ui->products->setVisible(!selected.products().isEmpty());

    // Every run button is hidden first and then shown again by state. Cancel stays the default
    // unless a run button appears. When both offline and installation are available, the
    // install-and-run branch comes last, so its button becomes the default and its checkbox rule
    // wins: a remembered RunOffline stays ticked, and Run goes from unticked to ticked.
    ui->btnInstallAndRun->hide();
    ui->btnRun->hide();
    ui->btnRunOffline->hide();
    QPushButton *defaultButton = ui->btnCancel;
    ui->cbRemeber->setChecked(false);
    if (selected.installed()) {
        ui->btnRun->show();
        defaultButton = ui->btnRun;
        ui->cbRemeber->setChecked(remembers(remembered));
    } else {
        if (selected.offlineAvailable()) {
            ui->btnRunOffline->show();
            defaultButton = ui->btnRunOffline;
            ui->cbRemeber->setChecked(remembered == AutoConfirmation::RunOffline);
        }
        if (selected.installationAvailable()) {
            ui->btnInstallAndRun->show();
            defaultButton = ui->btnInstallAndRun;
            ui->cbRemeber->setChecked(remembers(remembered));
        }
    }
    // Exactly one of the four buttons is the default after this loop.
    for (QPushButton *button : { ui->btnInstallAndRun, ui->btnRunOffline, ui->btnRun, ui->btnCancel })
        button->setDefault(button == defaultButton);

    const UserMessage message = selected.message();
    // While a message is shown, the remember checkbox is hidden.
    if (!message.isEmpty()) {
        ui->lblMsg->setText(message.toString());
        ui->pnlMsg->show();
        ui->cbRemeber->hide();
    } else {
        ui->lblMsg->clear();
        ui->pnlMsg->hide();
        ui->cbRemeber->show();
    }

    setFixedSize(baseWidth, baseHeight);
    int width = baseWidth;
    if (!ui->pnlDetails->isHidden() && ui->products->currentWidget()) {
        const auto *notes = ui->products->currentWidget()->findChild<QLabel *>(QStringLiteral("notes"));
        // The notes are measured at the base width: 80 px of text at a line spacing of 18 px is
        // about 4.4 lines, which is more than 3, so the width becomes 1024.
        if (notes
                && double(notes->heightForWidth(baseWidth)) / notes->fontMetrics().lineSpacing()
                        > notesLinesBeforeWidening)
            width = wideWidth;
    }
    // Invalidating makes the hint reflect the widgets that were just shown or hidden.
    layout()->invalidate();
    const QSize hint = layout()->sizeHint();
    // A hint of 800x900 at the base width gives min(max(730, 800), 1024) + 20 = 820 by
    // min(max(500, 900), 768) + 20 = 788.
    setFixedSizeOnScreen(this,
            QSize(qMin(qMax(width, hint.width()), wideWidth) + frameAllowance,
                    qMin(qMax(baseHeight, hint.height()), maxHeight) + frameAllowance));
}

void LaunchConfirmationDialog::on_toggleDetails_linkActivated(const QString &)
{
    // Toggles the details panel and resizes, since the notes may widen the dialog.
    ui->pnlDetails->setVisible(ui->pnlDetails->isHidden());
    updateUi();
}

void LaunchConfirmationDialog::on_btnInstallAndRun_clicked()
{
    response = ConfirmationResponse::InstallAndRun;
    // A ticked checkbox remembers Run for install-and-run; unticked stores Ask.
    rememberedChoice = ui->cbRemeber->isChecked() ? AutoConfirmation::Run : AutoConfirmation::Ask;
    accept();
}

void LaunchConfirmationDialog::on_btnRunOffline_clicked()
{
    response = ConfirmationResponse::RunOffline;
    rememberedChoice = ui->cbRemeber->isChecked() ? AutoConfirmation::RunOffline : AutoConfirmation::Ask;
    accept();
}

void LaunchConfirmationDialog::on_btnRun_clicked()
{
    response = ConfirmationResponse::Run;
    rememberedChoice = ui->cbRemeber->isChecked() ? AutoConfirmation::Run : AutoConfirmation::Ask;
    accept();
}

void LaunchConfirmationDialog::on_btnCancel_clicked()
{
    // Cancel sets `response` only; `rememberedChoice` keeps its earlier value.
    response = ConfirmationResponse::Cancel;
    reject();
}

void LaunchConfirmationDialog::on_btnLog_clicked()
{
    LogsDialog logs(this);
    logs.exec();
}
