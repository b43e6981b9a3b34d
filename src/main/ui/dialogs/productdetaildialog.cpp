#include "ui/dialogs/productdetaildialog.h"

#include "ui/dialogs/weblink.h"
#include "ui/widgets/initfocus.h"
#include "ui_productdetaildialog.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
constexpr int leastWidth = 700;
// A label wraps only where the text allows a line break; a URL offers few. An invisible break opportunity
// after every character lets a long URL wrap anywhere. Copying takes the URL without them.
constexpr char16_t breakOpportunity = 0x200B;

QString breakableAnywhere(const QString &text)
{
    QString spread;
    spread.reserve(text.size() * 2);
    for (const QChar c : text) {
        spread.append(c);
        if (!c.isHighSurrogate())
            spread.append(QChar(breakOpportunity));
    }
    return spread;
}
} // namespace

ProductDetailDialog::ProductDetailDialog(const QString &name, const QUrl &url, QWidget *parent)
    : QDialog(parent), ui(new Ui_ProductDetailDialog)
{
    ui->setupUi(this);
    ui->lblProductName->setText(name);
    ui->lblProductUrl->setText(breakableAnywhere(shownUrl(url)));
    const QSize hint = layout()->sizeHint();
    setFixedSize(qMax(hint.width(), leastWidth), hint.height());
    // The dialog keeps the focus when shown instead of handing it to the default button (it is no tab stop).
    setFocusPolicy(Qt::ClickFocus);
    initFocus(this);
}

ProductDetailDialog::~ProductDetailDialog()
{
    delete ui;
}

void ProductDetailDialog::on_btnCopy_clicked()
{
    QGuiApplication::clipboard()->setText(
            ui->lblProductUrl->text().remove(QChar(breakOpportunity)), QClipboard::Clipboard);
}

void ProductDetailDialog::on_btnCancel_clicked()
{
    reject();
}
