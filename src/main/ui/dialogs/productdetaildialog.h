#pragma once

#include <QDialog>
#include <QUrl>

class Ui_ProductDetailDialog;

// Where a product's descriptor comes from: the product's name and the whole location URL, which a button
// copies to the clipboard. Location links elsewhere show only the host and open this dialog.
class ProductDetailDialog : public QDialog
{
    Q_OBJECT

public:
    // Name and URL are shown as plain text; the URL without its password, if it carries one.
    ProductDetailDialog(const QString &name, const QUrl &url, QWidget *parent);
    ~ProductDetailDialog() override;

private Q_SLOTS:
    void on_btnCopy_clicked();
    void on_btnCancel_clicked();

private:
    Ui_ProductDetailDialog *ui;
};
