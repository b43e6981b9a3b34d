#pragma once

#include <QDialog>

class Ui_ErrorDialog;
class QLabel;
class QSpacerItem;

// The modal error box: a red main text with optional informative, advice and footer lines, a log button
// and a cancel button, and an accept button when the caller names one. The developer message goes to the
// log, which the log button shows, never into the box.
class ErrorDialog : public QDialog
{
    Q_OBJECT

public:
    // An empty title becomes "Chyba"; the title is also the window title. A non-empty `acceptText` adds
    // the accept button with that caption as the default button. A null parent makes a top-level window.
    // The main text keeps Qt's automatic format: callers pass only their own translated texts there.
    ErrorDialog(const QString &title, const QString &text, const QString &acceptText, QWidget *parent);
    ErrorDialog(const QString &title, const QString &text, QWidget *parent);
    ~ErrorDialog() override;

    // Plain-text lines under the main text, each shown only when not empty.
    void setInfo(const QString &text);
    void setAdvice(const QString &text);
    void setFooter(const QString &text);
    // Logged once, on one line; never shown.
    void setDevMsg(const QString &devMessage);

public Q_SLOTS:
    // Fixes the size (at least 500 pixels wide) and runs the box; 1 only for the accept button.
    int exec() override;

private Q_SLOTS:
    void on_btnLog_clicked();
    void on_btnCancel_clicked();
    void on_btnOk_clicked();

private:
    void setLine(QLabel *label, QSpacerItem *gap, const QString &text);

    Ui_ErrorDialog *ui;
};
