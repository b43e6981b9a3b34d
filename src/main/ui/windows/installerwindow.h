#pragma once

#include "foundation/usermessage.h"

#include <QLocale>
#include <QMainWindow>
#include <QString>

class InstallerWorker;
class QThread;
class Ui_InstallerWindow;

// Installs the launcher's own bundle into the user's Applications folder, or removes it: an introduction
// with a consent box and a language choice, then a progress page that shows the outcome. The work runs on
// an InstallerWorker on a thread of the window's own, reached only by queued signals. Headless, nothing is
// shown: the operation starts at once and its end ends the event loop (0, or 62 with the error on standard
// output as the self-update reads it).
class InstallerWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit InstallerWindow(QWidget *parent = nullptr);
    // Ends the worker's thread, idle by then: the window refuses to close while an operation runs.
    ~InstallerWindow() override;

    // Call before install() or uninstall(). Headless, the stored interface language is kept as it is.
    void setHeadlessMode(bool headless);
    void install();
    void uninstall();
    void retranslate();

signals:
    void confirmationRequired();
    void finished(bool success, QString devMessage, UserMessage userMessage);
    void progress(bool overall, QString text, double pct);

    void _invokeWorkerStartInstallation(QLocale locale);
    void _invokeWorkerStartUninstallation();
    void _invokeWorkerStartUninstaller(QLocale locale);
    void _invokeWorkerConfirm();

public slots:
    void onCtrlConfirmationRequired();
    void onCtrlFinished(bool success, QString devMessage, UserMessage userMessage);
    void onCtrlProgress(bool overall, QString text, int pct);

    void onWorkerConfirmationRequired();
    void onWorkerFinished(bool success, QString devMessage, UserMessage userMessage);
    void onWorkerProgress(bool overall, QString text, int pct);

    void startInstallation(QLocale locale);
    void startUninstallation();
    void startUninstaller(QLocale locale);
    void confirm();
    void interrupt();
    void hideInstallButton();

private slots:
    void on_btnCancel_clicked();
    void on_btnInstall_clicked();
    void on_btnUninstall_clicked();
    void on_txtLanguage_currentIndexChanged(int index);
    void on_checkBox_toggled(bool checked);

protected:
    // A close request while an operation runs would leave a half-copied or half-removed installation.
    void closeEvent(QCloseEvent *event) override;
    // Return and Enter that no control took press the page's default button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLocale chosenLocale() const;
    void showProgressPage(const QString &title);
    void writeHeadlessResult(const QString &errorText, const QString &devMessage);

    Ui_InstallerWindow *ui;
    QThread *workerThread;
    InstallerWorker *worker;
    bool headlessMode = false;
    bool uninstallMode = false;
    bool running = false;
};
