/*
 * Relays between a worker on its own thread and callers on this one. start and confirm go out as
 * queued private signals that run the worker's slots on its thread. The worker's signals come back
 * queued to this object's slots, which adjust the dialog and emit them again. The thread is made
 * and started at construction and joined and deleted in the destructor.
 */
#include "foundation/workercontroller.h"

#include "ui/dialogs/progressdialog.h"

#include <QThread>

WorkerController::WorkerController(AbstractWorker *worker, ProgressDialog *dialog, QObject *parent)
    : QObject(parent), m_thread(new QThread()), m_dialog(dialog)
{
    worker->moveToThread(m_thread);
    // Tied to the thread's end, so the quit and wait in the destructor are what free the worker.
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);

    connect(this, &WorkerController::_invokeWorkerStart, worker, &AbstractWorker::start, Qt::QueuedConnection);
    connect(this, &WorkerController::_invokeWorkerConfirm, worker, &AbstractWorker::confirm, Qt::QueuedConnection);

    connect(worker, &AbstractWorker::confirmationRequired, this, &WorkerController::onWorkerConfirmationRequired,
            Qt::QueuedConnection);
    connect(worker, &AbstractWorker::started, this, &WorkerController::onWorkerStarted, Qt::QueuedConnection);
    connect(worker, &AbstractWorker::finished, this, &WorkerController::onWorkerFinished, Qt::QueuedConnection);
    connect(worker, &AbstractWorker::progress, this, &WorkerController::onWorkerProgress, Qt::QueuedConnection);

    connect(dialog, &QDialog::rejected, this, &WorkerController::interrupt);

    m_thread->start(QThread::InheritPriority);
}

WorkerController::~WorkerController()
{
    m_thread->requestInterruption();
    m_thread->quit();
    // Blocks until the thread's event loop returns, which needs the worker's running call to end
    // first.
    m_thread->wait();
    delete m_thread;
}

void WorkerController::interrupt()
{
    m_thread->requestInterruption();
}

void WorkerController::setFinishedCallback(std::function<void(QVariant)> function)
{
    connect(this, &WorkerController::finished, this, std::move(function));
}

void WorkerController::start(QVariant data)
{
    emit _invokeWorkerStart(data);
}

void WorkerController::confirm(QVariant data)
{
    emit _invokeWorkerConfirm(data);
}

void WorkerController::onWorkerConfirmationRequired(QVariant data)
{
    emit confirmationRequired(data);
}

void WorkerController::onWorkerStarted()
{
    setDialogVisible(false);
    emit started();
}

void WorkerController::onWorkerFinished(QVariant data)
{
    setDialogVisible(false);
    emit finished(data);
}

void WorkerController::onWorkerProgress(bool overall, QString text, int pct)
{
    setDialogVisible(true);
    if (m_dialog)
        m_dialog->setProgress(overall, text, pct);
    // The integer percentage is widened for the public signal, so 42 becomes 42.0.
    emit progress(overall, text, static_cast<double>(pct));
}

void WorkerController::setDialogVisible(bool visible)
{
    if (m_dialog)
        m_dialog->setVisible(visible);
}
