/*
 * Implements the controller as a relay: the constructor moves a new worker onto a thread it owns,
 * launch() and confirm() reach the worker through private queued signals, and the worker's signals
 * come back through queued slots that re-emit them on the controller's thread. The worker is
 * deleted on its own thread when that thread finishes, and the destructor blocks until then. Only
 * interrupt() bypasses the event queue.
 */
#include "launch/launchcontroller.h"

#include "launch/kavloexitcode.h"
#include "launch/launchcontrollerworker.h"

#include <QThread>

LaunchController::ProductInfo::ProductInfo(QString productId, QString productName, QString productVendor,
        QVersionNumber newVersion, QUrl location, bool external, QUrl releaseNotes, QString notes)
    : m_productId(std::move(productId)),
      m_productName(std::move(productName)),
      m_productVendor(std::move(productVendor)),
      m_newVersion(std::move(newVersion)),
      m_location(std::move(location)),
      m_external(external),
      m_releaseNotes(std::move(releaseNotes)),
      m_notes(std::move(notes))
{ }

std::optional<LaunchController::RememberedAnswer> LaunchController::rememberedAnswer(
        const QList<LaunchInfo> &launchInfos)
{
    // Example: with candidates A without products, B installed with Ask and C installed with
    // RunOffline, A and B are skipped and the answer is {2, Run, RunOffline}: an installed
    // candidate runs online while its remembered choice is kept as it was.
    for (qsizetype i = 0; i < launchInfos.size(); ++i) {
        const LaunchInfo &info = launchInfos.at(i);
        const AutoConfirmation remembered = info.autoConfirmation();
        if (info.products().isEmpty() || remembered == AutoConfirmation::Ask)
            continue;
        if (info.installed())
            return RememberedAnswer{ i, ConfirmationResponse::Run, remembered };
        // A not-installed candidate with Run remembered, or one that could be installed, does not
        // decide; the loop goes on to the next.
        if (info.offlineAvailable() && remembered == AutoConfirmation::RunOffline && !info.installationAvailable())
            return RememberedAnswer{ i, ConfirmationResponse::RunOffline, AutoConfirmation::RunOffline };
    }
    return std::nullopt;
}

void LaunchController::registerMetaTypes()
{
    // The names are those spelled in the signal signatures, which queued connections look up.
    qRegisterMetaType<LaunchController::LaunchInfo>("LaunchController::LaunchInfo");
    qRegisterMetaType<QList<LaunchController::LaunchInfo>>("QList<LaunchController::LaunchInfo>");
    qRegisterMetaType<LaunchController::ConfirmationResponse>("LaunchController::ConfirmationResponse");
    qRegisterMetaType<LaunchController::AutoConfirmation>("LaunchController::AutoConfirmation");
    qRegisterMetaType<LaunchController::ProductInfo>("LaunchController::ProductInfo");
    qRegisterMetaType<KavloExitCode>("KavloExitCode");
}

LaunchController::LaunchController(QObject *parent) : QObject(parent)
{
    // Neither object has a parent: moveToThread() refuses objects with a parent, and deleteLater
    // on QThread::finished deletes the worker on its own thread.
    m_thread = new QThread();
    m_worker = new LaunchControllerWorker();
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    // Registered before any connection can queue one of these values.
    registerMetaTypes();
    connect(this, &LaunchController::_invokeWorkerLaunch, m_worker, &LaunchControllerWorker::launch,
            Qt::QueuedConnection);
    connect(this, &LaunchController::_invokeWorkerConfirm, m_worker, &LaunchControllerWorker::confirm,
            Qt::QueuedConnection);
    connect(m_worker, &LaunchControllerWorker::confirmationRequired, this,
            &LaunchController::onWorkerConfirmationRequired, Qt::QueuedConnection);
    connect(m_worker, &LaunchControllerWorker::launched, this, &LaunchController::onWorkerLaunched,
            Qt::QueuedConnection);
    connect(m_worker, &LaunchControllerWorker::finished, this, &LaunchController::onWorkerFinished,
            Qt::QueuedConnection);
    connect(m_worker, &LaunchControllerWorker::progress, this, &LaunchController::onWorkerProgress,
            Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

LaunchController::~LaunchController()
{
    // The worker, its resolver and the process object go on the worker thread as it ends; so do the use locks
    // of the running versions, and the application with its process object.
    m_thread->quit();
    // Blocks until the worker thread's event loop has returned, including any slot it is still
    // running.
    m_thread->wait();
    delete m_thread;
}

void LaunchController::launch(const QStringList &uris, const QStringList &args)
{
    emit _invokeWorkerLaunch(uris, args);
}

void LaunchController::confirm(LaunchController::LaunchInfo launchInfo, LaunchController::ConfirmationResponse response,
        LaunchController::AutoConfirmation autoConfirmation)
{
    emit _invokeWorkerConfirm(launchInfo, response, autoConfirmation);
}

void LaunchController::interrupt()
{
    // Sets the thread's interruption flag directly instead of queuing a signal, so it takes effect
    // while a worker slot is still running.
    m_thread->requestInterruption();
}

void LaunchController::onWorkerConfirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos)
{
    emit confirmationRequired(launchInfos);
}

void LaunchController::onWorkerLaunched()
{
    emit launched();
}

void LaunchController::onWorkerFinished(
        KavloExitCode kvExitCode, int appExitCode, QString devMessage, QString userTitle, UserMessage userMessage)
{
    emit finished(kvExitCode, appExitCode, devMessage, userTitle, userMessage);
}

void LaunchController::onWorkerProgress(bool overall, QString text, int pct)
{
    // The worker's integer percentage is widened; -1 stays -1.0.
    emit progress(overall, text, double(pct));
}
