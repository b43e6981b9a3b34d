#pragma once

#include <QWidget>

class Ui_NetworkSettingsDialog;
class QRadioButton;

// The settings page for how the launcher reaches the Internet: automatic detection, a direct connection, a
// manual proxy or a proxy auto-configuration file. Loads network.xml on every reset(); a save applies the new
// settings to this process at once and stores them.
class NetworkSettingsDialog : public QWidget
{
    Q_OBJECT

public:
    explicit NetworkSettingsDialog(QWidget *parent);
    ~NetworkSettingsDialog() override;

    // Reloads the stored settings, disables the save button and takes the keyboard focus.
    void reset();
    // True while a save waits for its proxy auto-configuration script.
    bool isWorking() const { return m_saving; }

Q_SIGNALS:
    void closed(bool success);

private Q_SLOTS:
    void on_rbProxyAtomatic_toggled(bool checked);
    void on_rbProxyDirect_toggled(bool checked);
    void on_rbProxyManual_toggled(bool checked);
    void on_rbProxyPac_toggled(bool checked);
    void on_btnSave_clicked();
    void on_btnCancel_clicked();
    void on_txtProxyServer_textChanged(const QString &text);
    void on_txtProxyPort_textChanged(const QString &text);
    void on_txtProxyBypass_textChanged(const QString &text);
    void on_txtProxyPac_textChanged(const QString &text);

private:
    void modeChanged(QRadioButton *radio, QWidget *panel, bool checked);
    void setDirtyFlag();
    void clearDirtyFlag();
    void resizeWindow();

    Ui_NetworkSettingsDialog *ui;
    bool m_saving = false;
};
