#pragma once

#include <QDialog>

class Ui_LogsDialog;

// This run's log, newest line first, as it stood when the dialog was built; read-only and copyable.
class LogsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogsDialog(QWidget *parent);
    ~LogsDialog() override;

private Q_SLOTS:
    void on_btnCopy_clicked();
    void on_btnCancel_clicked();

private:
    Ui_LogsDialog *ui;
};
