/*
 * Fills the launcher's update offer from a ProductInfo and turns its two buttons into accept or
 * reject. The location label shows only the host and opens ProductDetailDialog with the whole URL;
 * the release-notes label, present only when notes exist, goes through openWebLink.
 */
#include "ui/dialogs/updateconfirmationdialog.h"

#include "ui/dialogs/productdetaildialog.h"
#include "ui/dialogs/weblink.h"
#include "ui/widgets/initfocus.h"
#include "ui_updateconfirmationdialog.h"

UpdateConfirmationDialog::UpdateConfirmationDialog(const LaunchController::ProductInfo &productInfo, QWidget *parent)
    : QDialog(parent), ui(new Ui_UpdateConfirmationDialog)
{
    ui->setupUi(this);
    ui->lblName->setText(productInfo.productName());
    ui->lblLocation->setText(locationLinkText(productInfo.location()));
    ui->lblLocation->setHref(locationLinkTarget(productInfo.location()));
    ui->lblNewVersion->setText(productInfo.newVersion().toString());
    // The installed version is the build-time KAVLO_VERSION macro, not a value from ProductInfo.
    ui->lblInstalledVersion->setText(QStringLiteral(KAVLO_VERSION));
    // Our own handler opens the release notes: only http and https reach the browser.
    ui->lblReleaseNotes->setOpenExternalLinks(false);
    // Without notes both the caption and the link are hidden, so the layout keeps no empty
    // caption.
    if (!productInfo.releaseNotes().isEmpty()) {
        ui->lblReleaseNotes->setText(tr("Podrobnosti o novej verzii aplikácie"));
        ui->lblReleaseNotes->setHref(productInfo.releaseNotes().toString());
    } else {
        ui->labelLblReleaseNotes->hide();
        ui->lblReleaseNotes->hide();
    }
    // Sized after the notes row is shown or hidden, so the fixed size fits only the rows actually
    // visible.
    setFixedSize(layout()->sizeHint());
    initFocus(this);
}

UpdateConfirmationDialog::~UpdateConfirmationDialog()
{
    delete ui;
}

void UpdateConfirmationDialog::on_btnUpdateNow_clicked()
{
    accept();
}

void UpdateConfirmationDialog::on_btnUpdateLater_clicked()
{
    reject();
}

// Space on the link activates it without a target: the link's own target is meant.
void UpdateConfirmationDialog::on_lblLocation_linkActivated(const QString &link)
{
    const QString target = link.isEmpty() ? ui->lblLocation->href() : link;
    ProductDetailDialog detail(QStringLiteral("Kavlo 2"), QUrl(target, QUrl::TolerantMode), this);
    detail.exec();
}

void UpdateConfirmationDialog::on_lblReleaseNotes_linkActivated(const QString &link)
{
    openWebLink(link.isEmpty() ? ui->lblReleaseNotes->href() : link);
}
