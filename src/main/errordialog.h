#pragma once

#include <QDialog>

class Ui_ErrorDialog;

// The modal error box. The developer message belongs in the log, which the box's log button shows.
class ErrorDialog : public QDialog
{
    Q_OBJECT

public:
    // An empty title becomes "Chyba"; the title is also the window title. A null parent makes a
    // top-level window.
    ErrorDialog(const QString &title, const QString &text, QWidget *parent);
    ~ErrorDialog() override;

    // The informative line under the text; shown only when the text is not empty.
    void setInfo(const QString &text);

public Q_SLOTS:
    int exec() override;

private:
    void showLog();

    Ui_ErrorDialog *ui;
};
