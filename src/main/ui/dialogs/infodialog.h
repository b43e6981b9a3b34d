#pragma once

#include "foundation/usermessage.h"

#include <QDialog>

class Ui_InfoDialog;

// The modal information box: a main text and an optional informative line, a close button and, when a
// developer message came with the information, a log button. exec() always ends with 0.
class InfoDialog : public QDialog
{
    Q_OBJECT

public:
    // Shows only the message texts of `text` and `informative`, never their advice. An empty title becomes
    // "Chyba". The main text keeps Qt's automatic format (callers pass their own translated texts, some as
    // HTML); the informative line is plain text. A non-empty `devMsg` is logged once, here.
    InfoDialog(const QString &title, const UserMessage &text, const UserMessage &informative, const QString &devMsg,
            QWidget *parent);
    ~InfoDialog() override;

private Q_SLOTS:
    void on_btnCancel_clicked();
    void on_btnLog_clicked();

private:
    Ui_InfoDialog *ui;
};
