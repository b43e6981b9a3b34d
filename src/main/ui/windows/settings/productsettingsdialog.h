#pragma once

#include "descriptor/vexofile.h"

#include <QVersionNumber>
#include <QWidget>

class Ui_ProductSettingsDialog;
class CellWidget;
class QGridLayout;

// The products page of the settings window: every installed version of every product in a grid, one row per
// descriptor, whose detail area runs the product's actions or uninstalls that version; below the grid the
// user forgets every remembered launch choice or uninstalls everything. Nothing of the store is kept between
// rebuilds: each control carries what it needs.
class ProductSettingsDialog : public QWidget
{
    Q_OBJECT

public:
    explicit ProductSettingsDialog(QWidget *parent);
    ~ProductSettingsDialog() override;

    void reset();
    // Rebuilds the grid from the product store, keeping the expanded row (by position) and the scroll place.
    void refreshProducts();
    // True while an uninstallation runs on its worker thread.
    bool isWorking() const { return m_working > 0; }

    // Starts a second launcher, detached, on the product-id URL of the action; false when it cannot start.
    bool runProduct(const QString &id, const QVersionNumber &version, const QString &actionId);
    void uninstallProduct(const QString &id, const QVersionNumber &version);

Q_SIGNALS:
    void closed(bool success);

private Q_SLOTS:
    void on_btnCancel_clicked();
    void on_btnUninstallAll_clicked();
    void onRunClicked();
    void on_btnRevokeAutorun_clicked();

private:
    QWidget *createHeaderCell(QWidget *content, int gridColumn, QGridLayout *grid);
    // A cell of a product's row, in the grid, styled as a row; createTextCell and createCell fill it.
    CellWidget *createRowCell(int rowNumber, int gridRow, int gridColumn, QGridLayout *grid);
    CellWidget *createTextCell(
            int rowNumber, const QString &text, bool wrap, int gridRow, int gridColumn, QGridLayout *grid);
    CellWidget *createCell(int rowNumber, QWidget *content, int gridRow, int gridColumn, QGridLayout *grid);
    QWidget *createCell(int rowNumber, int gridRow, int gridColumn, int columnSpan, QGridLayout *grid);
    // The run and uninstall buttons of an expanded row, made when the row is first expanded.
    void buildDetail(CellWidget *detail, QWidget *toggle, const QString &id, const QVersionNumber &version,
            const QList<VexoFile::Action> &actions, bool external);
    // The grid built anew; `opening` when the page opens, so that the old grid may go at once.
    void rebuild(bool opening);
    void showLocation(const QString &name, const QUrl &url);

    Ui_ProductSettingsDialog *ui;
    int m_working = 0;
};
