#pragma once

#include <QMainWindow>

class Ui_SettingsWindow;
class ProductSettingsDialog;
class GeneralSettingsDialog;
class NetworkSettingsDialog;
class AboutDialog;
class QScrollArea;

// The window of a start without mode and URIs: a start page of four tiles, each opening one settings page in
// the same window. The pages load and store their values themselves; each returns to the start page when it
// closes. While a page's work runs on a worker thread the window refuses to close.
class SettingsWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // Fixes the window to the larger, in each dimension, of its size and its layout's size hint.
    void resizeWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void on_lblProductSettings_clicked();
    void on_lblGeneralSettings_clicked();
    void on_lblNetworkSettings_clicked();
    void on_lblAbout_clicked();
    void on_btnCancel_clicked();
    void onDialogClosed(bool success);

private:
    bool workRunning() const;
    // Makes `page` current; it takes no mouse input for a double-click's time.
    void openPage(QWidget *page);
    void keepButtonsInView();

    Ui_SettingsWindow *ui;
    ProductSettingsDialog *m_productSettings;
    GeneralSettingsDialog *m_generalSettings;
    NetworkSettingsDialog *m_networkSettings;
    AboutDialog *m_about;
    QScrollArea *m_scroller = nullptr;
};
