/*
 * Runs the blocking side of the download service. get() checks the calling thread, the scheme and
 * the service state, shares a DownloadContext with the worker, and queues the transfer onto the
 * download thread. It then waits on the shared condition in 100 ms steps until the worker
 * publishes a final state. Between waits it checks the interruption flag, the stopped flag and the
 * deadline, abandoning the context and queuing an abort when one of them ends the wait. A final
 * state becomes either the headers or a failure text.
 */
#include "network/downloadmanager.h"

#include "network/downloadcontext.h"
#include "network/downloadmanagerworker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QThread>
#include <atomic>

namespace {

// Also the value that setIdleTimeout falls back to for zero or negative input.
constexpr int kDefaultIdleTimeoutMs = 30000;
// How often a waiting caller looks at its thread's interruption flag.
constexpr unsigned long kInterruptionPollMs = 100;
// Atomic, so a test can change it while the download thread reads it per request.
std::atomic<int> g_idleTimeoutMs{ kDefaultIdleTimeoutMs };
// The service, once created.
std::atomic<DownloadManager *> g_manager{ nullptr };

// The developer message of get()'s failure for an interrupted caller.
const QString InterruptedMessage = QStringLiteral("Download interrupted");

// Started and Downloading are the states get() keeps waiting through.
bool isFinal(DownloadManager::State state)
{
    return state == DownloadManager::State::Finished || state == DownloadManager::State::Failed
            || state == DownloadManager::State::Cancelled;
}

} // namespace

const QByteArray DownloadManager::HeaderNotModified = QByteArrayLiteral("#NotModified");
std::atomic<int> DownloadManager::s_openPrompts{ 0 };
std::atomic<quint64> DownloadManager::s_endedPrompts{ 0 };

// Recognised by the developer message alone: every interruption failure in get() carries
// InterruptedMessage.
bool DownloadManager::isInterruption(const ResultBase &result)
{
    return result.isError() && result.devMessage() == InterruptedMessage;
}

DownloadManager::DownloadManager()
{
    // The worker gets the manager's own mutex and wait condition, so its state changes and
    // wakeAll() pair with the callers' waits in get().
    m_worker = new DownloadManagerWorker(&m_mutex, &m_waitCondition);
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("DownloadManager"));
    m_worker->moveToThread(m_thread);
    // The worker has no parent so it can move threads; it is deleted once the download thread has
    // finished.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::InheritPriority);
}

DownloadManager *DownloadManager::instance()
{
    // Created once, on first use, and kept with its thread until the process ends.
    static DownloadManager *const manager = [] {
        auto *created = new DownloadManager();
        g_manager = created;
        return created;
    }();
    return manager;
}

void DownloadManager::shutdown()
{
    DownloadManager *const manager = g_manager;
    if (!manager)
        return;
    {
        QMutexLocker lock(&manager->m_mutex);
        if (manager->m_stopped)
            return;
        // A second call returns at the flag above; waiting callers see the flag at their next poll
        // and fail.
        manager->m_stopped = true;
    }
    manager->m_thread->quit();
    manager->m_thread->wait();
}

void DownloadManager::setIdleTimeout(int milliseconds)
{
    // setIdleTimeout(0) or setIdleTimeout(-5) restores 30000.
    g_idleTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultIdleTimeoutMs;
}

int DownloadManager::idleTimeout()
{
    return g_idleTimeoutMs;
}

QNetworkAccessManager *DownloadManager::networkAccessManager() const
{
    return m_worker->networkAccessManager();
}

Result<DownloadManager::Headers> DownloadManager::get(
        const QUrl &url, QIODevice *device, DownloadManager::ProgressCallback callback)
{
    return get(QNetworkRequest(url), device, std::move(callback));
}

Result<DownloadManager::Headers> DownloadManager::get(
        QNetworkRequest request, QIODevice *device, DownloadManager::ProgressCallback callback)
{
    return get(std::move(request), device, std::chrono::milliseconds::max(), std::move(callback));
}

Result<DownloadManager::Headers> DownloadManager::get(QNetworkRequest request, QIODevice *device,
        std::chrono::milliseconds deadline, DownloadManager::ProgressCallback callback)
{
    // Each call starts a new timer measured from now; max() means no deadline at all.
    const auto startDeadline = [deadline] {
        return deadline == std::chrono::milliseconds::max() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                            : QDeadlineTimer(deadline);
    };
    QDeadlineTimer expiry = startDeadline();
    // A snapshot of how many prompts have ended, so a prompt that opens and closes between two
    // polls still restarts the deadline.
    quint64 endedPrompts = s_endedPrompts;
    // A credential prompt runs on the GUI thread while the download thread waits for it: a GUI
    // thread blocked here would never answer.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return failure<Headers>(LOC, QStringLiteral("Downloads must not be started on the GUI thread"));

    // Compared in lower case, so "HTTPS" is accepted.
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
        return failure<Headers>(LOC, QStringLiteral("Unknown URL scheme: %1").arg(scheme));

    QThread *const caller = QThread::currentThread();
    // Interrupted before anything was queued: the device and callback are never touched.
    if (caller->isInterruptionRequested())
        return failure<Headers>(LOC, InterruptedMessage);
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return failure<Headers>(LOC, QStringLiteral("The download service has stopped"));
    }

    // Shared with the worker: an interrupted caller returns before the worker is done with it.
    const auto context = QSharedPointer<DownloadContext>::create(std::move(callback), device, request.url());
    // Lets the worker, and DownloadContext::fromNetworkReply, find the context from any reply of
    // this request.
    request.setOriginatingObject(context.get());
    DownloadManagerWorker *const worker = m_worker;
    // The lambda holds a shared pointer, so the context lives on after this caller returns, until
    // the worker has dropped it.
    QMetaObject::invokeMethod(
            worker, [worker, request, context] { worker->get(request, context); }, Qt::QueuedConnection);

    // The mutex guards context->state and m_stopped; the wait below releases it while sleeping.
    QMutexLocker lock(&m_mutex);
    while (!isFinal(context->state)) {
        if (caller->isInterruptionRequested()) {
            lock.unlock();
            // Also when the download thread is blocked (a credential prompt on the GUI thread that is
            // waiting for this one): letting go of the device needs no more than a block's write.
            context->abandon();
            // The abort is queued only after abandon(), so when it runs the device and callback
            // are already out of reach.
            QMetaObject::invokeMethod(
                    worker, [worker, context] { worker->abort(context); }, Qt::QueuedConnection);
            return failure<Headers>(LOC, InterruptedMessage);
        }
        // No abort is queued here, since the download thread is quitting.
        if (m_stopped) {
            lock.unlock();
            context->abandon();
            return failure<Headers>(LOC, QStringLiteral("The download service has stopped"));
        }
        // With a 10 s deadline and a prompt answered after 25 s, the ended count has changed, so
        // the timer restarts and the transfer gets another full 10 s.
        if (s_openPrompts > 0 || s_endedPrompts != endedPrompts) {
            // A prompt holds the download thread: the deadline starts again once it is answered.
            endedPrompts = s_endedPrompts;
            expiry = startDeadline();
        } else if (expiry.hasExpired()) {
            lock.unlock();
            context->abandon();
            QMetaObject::invokeMethod(
                    worker, [worker, context] { worker->abort(context); }, Qt::QueuedConnection);
            return failure<Headers>(LOC,
                    QStringLiteral("(TimeoutError) The download did not end within %1 s")
                            .arg(QString::number(double(deadline.count()) / 1000.0)));
        }
        // Wakes on the worker's wakeAll() or after 100 ms, whichever comes first; either way every
        // check runs again.
        m_waitCondition.wait(&m_mutex, kInterruptionPollMs);
    }

    switch (context->state) {
    case State::Finished: return success(context->headers);
    case State::Cancelled: return failure<Headers>(LOC, QStringLiteral("Cancel is not implemented"));
    default: break;
    }
    // A device error takes precedence over any network error text.
    if (!context->fileError.isNull())
        return failure<Headers>(LOC, context->fileError);

    // valueToKey gives null for a value without a name, and then the parentheses stay empty.
    const char *code = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(context->networkError);
    // For example, networkError 203 with status 404 reads "(ContentNotFoundError) <error string>
    // [404]".
    QString text = QStringLiteral("(%1) %2").arg(QLatin1String(code ? code : ""), context->errorString);
    if (!context->sslErrors.isEmpty())
        text += QLatin1String(" [") + context->sslErrors + QLatin1Char(']');
    // httpStatus stays -1 unless the worker recorded a status for a refused redirect or a non-200
    // answer.
    if (context->httpStatus >= 0)
        text += QLatin1String(" [") + QString::number(context->httpStatus) + QLatin1Char(']');
    return failure<Headers>(LOC, text);
}
