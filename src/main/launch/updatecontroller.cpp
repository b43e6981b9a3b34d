/*
 * Connects the window to an UpdateControllerWorker on a thread that the controller creates and
 * starts. The public slots emit private signals that are queued into the worker, and the worker's
 * signals come back queued to private slots, which emit them again on the controller's thread.
 */
#include "launch/updatecontroller.h"

#include "launch/updatecontrollerworker.h"

#include <QThread>

UpdateController::UpdateController(QObject *parent) : QObject(parent)
{
    LaunchController::registerMetaTypes();
    // Queued delivery copies every argument between threads, so UserMessage must be registered as
    // a meta type before the first signal is sent.
    qRegisterMetaType<UserMessage>("UserMessage");

    // Neither the thread nor the worker gets a parent, because an object with a parent cannot be
    // moved to another thread; the destructor deletes the thread itself.
    m_thread = new QThread();
    m_worker = new UpdateControllerWorker();
    m_worker->moveToThread(m_thread);

    // The worker's deletion is queued when the thread finishes, so the destructor's quit() also
    // disposes of it.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &UpdateController::_invokeWorkerLaunch, m_worker, &UpdateControllerWorker::launch,
            Qt::QueuedConnection);
    connect(this, &UpdateController::_invokeWorkerConfirm, m_worker, &UpdateControllerWorker::confirm,
            Qt::QueuedConnection);
    connect(m_worker, &UpdateControllerWorker::confirmationRequired, this,
            &UpdateController::onWorkerConfirmationRequired, Qt::QueuedConnection);
    connect(m_worker, &UpdateControllerWorker::finished, this, &UpdateController::onWorkerFinished,
            Qt::QueuedConnection);
    connect(m_worker, &UpdateControllerWorker::progress, this, &UpdateController::onWorkerProgress,
            Qt::QueuedConnection);

    m_thread->start(QThread::InheritPriority);
}

UpdateController::~UpdateController()
{
    // quit() lets a slot that is already running return first, so an installation in progress
    // holds up the destructor until it ends.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void UpdateController::launch()
{
    emit _invokeWorkerLaunch();
}

void UpdateController::confirm(bool allow)
{
    emit _invokeWorkerConfirm(allow);
}

void UpdateController::interrupt()
{
    m_thread->requestInterruption();
}

void UpdateController::onWorkerConfirmationRequired(LaunchController::ProductInfo productInfo)
{
    emit confirmationRequired(productInfo);
}

void UpdateController::onWorkerFinished(KavloExitCode kvExitCode, QString devMessage, UserMessage userMessage)
{
    emit finished(kvExitCode, devMessage, userMessage);
}

void UpdateController::onWorkerProgress(bool overall, QString text, int pct)
{
    emit progress(overall, text, double(pct));
}
