#pragma once

#include "foundation/abstractworker.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>

class ProgressDialog;
class QThread;

// Runs a worker on a thread of its own and shows its progress in a dialog: the first progress report shows
// the dialog, started() and finished() hide it, and cancelling the dialog asks the worker's thread to stop.
// All traffic with the worker goes through queued connections.
class WorkerController : public QObject
{
    Q_OBJECT

public:
    // Takes the worker (without parent; deleted on its thread when that thread ends) and starts the thread at
    // once. The dialog stays the caller's.
    WorkerController(AbstractWorker *worker, ProgressDialog *dialog, QObject *parent = nullptr);
    // Asks the worker to stop, then quits and joins the thread: the wait lasts until the running operation
    // reaches its next interruption check. A download under way ends on the request within a fraction of
    // a second, also while the download thread waits for a credential prompt on this thread.
    ~WorkerController() override;

    // Requests interruption of the worker's thread; operations stop at their next checkInterruption().
    void interrupt();

    // Runs `function` on this controller's thread each time the worker finishes. Every call adds one.
    void setFinishedCallback(std::function<void(QVariant)> function);

public Q_SLOTS:
    void start(QVariant data);
    void confirm(QVariant data);

Q_SIGNALS:
    void confirmationRequired(QVariant data);
    void started();
    void finished(QVariant data);
    void progress(bool overall, QString text, double progress);
    void _invokeWorkerStart(QVariant data);
    void _invokeWorkerConfirm(QVariant data);

private Q_SLOTS:
    void onWorkerConfirmationRequired(QVariant data);
    void onWorkerStarted();
    void onWorkerFinished(QVariant data);
    void onWorkerProgress(bool overall, QString text, int pct);

private:
    void setDialogVisible(bool visible);

    QThread *m_thread;
    // The dialog belongs to the caller's page, which may go first.
    QPointer<ProgressDialog> m_dialog;
};
