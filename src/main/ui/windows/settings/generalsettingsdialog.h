#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class MainWindow;
class Ui_GeneralSettingsDialog;
class QTime;

// The settings page for the interface language, the update-check schedule and an immediate check; behind a
// link, event logging, the log folder and the removal of unneeded files. Loads its values from their stores
// on every reset() and writes them back on save.
class GeneralSettingsDialog : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsDialog(QWidget *parent);
    ~GeneralSettingsDialog() override;

    // Reloads every value from its store, disables the save button and takes the keyboard focus.
    void reset();
    // True while a clean-up runs on its worker thread or an update check started here runs.
    bool isWorking() const { return m_working > 0 || isCheckingUpdates(); }

Q_SIGNALS:
    void closed(bool success);

private Q_SLOTS:
    void on_btnSave_clicked();
    void on_btnCancel_clicked();
    void on_btnUpdateCheck_clicked();
    void on_txtUpdatePeriodicity_currentIndexChanged(int index);
    void on_toggleAdvanced_linkActivated(const QString &link);
    void on_txtUpdateTime_userTimeChanged(const QTime &time);
    void on_txtUpdateDay_currentIndexChanged(int index);
    void on_txtLanguage_currentIndexChanged(int index);
    void on_cbCreateLog_stateChanged(int state);
    void on_btnOpenLogs_clicked();
    void on_btnClean_clicked();

private:
    void setDirtyFlag();
    void clearDirtyFlag();
    void resizeWindow();
    void saveLogging();
    bool isCheckingUpdates() const;

    Ui_GeneralSettingsDialog *ui;
    // The window's size when the advanced panel was first toggled: the panel never shrinks it below that.
    QSize m_windowSize{ -1, -1 };
    int m_working = 0;
    // The window of the latest update check started here.
    QPointer<MainWindow> m_updateWindow;
};
