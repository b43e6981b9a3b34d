#pragma once

#include <QDialog>

class Ui_ProgressDialog;

// Progress of a long operation: a headline over the overall bar and a detail line over the current bar.
// Cancelling (the cancel button, Return, Escape, closing the window) may first ask the owner's question,
// then puts the dialog into its cancelling state for good and emits rejected(); the dialog stays open, and
// its owner, which interrupts the work on rejected(), hides it when the work has stopped.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    void setTitle(const QString &title);
    // When not empty, a cancel is confirmed with this question first.
    void setCancelConfirmationMessage(const QString &message);

    // `overall` picks the headline line, else the detail line. A null text keeps the label, any other text
    // (an empty one too) replaces it; pct -1 makes the bar busy, 0..100 sets it, values below -1 leave it.
    // Ignored once a cancel has been confirmed.
    void setProgress(bool overall, const QString &text, int pct);

    bool isCancelled() const { return m_cancelling; }

public Q_SLOTS:
    void reject() override;

private Q_SLOTS:
    void on_lblCancel_clicked();

private:
    Ui_ProgressDialog *ui;
    bool m_cancelling = false;
    QString m_cancelConfirmationMessage;
    // The question is open: a second cancel request must not stack another one.
    bool m_asking = false;
};
