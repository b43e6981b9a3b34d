#pragma once

#include <QDialog>

class Ui_LogsDialog;

// Shows this run's log lines, newest first.
class LogsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogsDialog(QWidget *parent);
    ~LogsDialog() override;

private:
    Ui_LogsDialog *ui;
};
