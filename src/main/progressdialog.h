#pragma once

#include <QDialog>

class Ui_ProgressDialog;

// Progress of a long operation: a headline line and a detail line, each with a label and a bar.
// Cancelling (Escape, closing the window, the cancel label) keeps the dialog open in its cancelling
// state and emits rejected(); whoever runs the operation hides it when the work has stopped.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    // `overall` picks the headline line, else the detail line. A null text keeps the label, any other
    // text (an empty one too) replaces it; pct -1 makes the bar busy, 0..100 sets it, other negative
    // values leave it. Ignored once the user has cancelled.
    void setProgress(bool overall, const QString &text, int pct);

    // When not empty, the user confirms a cancel with this question first.
    void setCancelConfirmationMessage(const QString &message);

    bool isCancelled() const { return m_cancelled; }

public Q_SLOTS:
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool confirmCancel();

    Ui_ProgressDialog *ui;
    QString m_cancelConfirmationMessage;
    bool m_cancelled = false;
    bool m_confirming = false;
};
