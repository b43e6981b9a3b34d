#pragma once

#include "foundation/result.h"

#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QThread;
class DownloadManagerWorker;

// Runs every http, https and file download on one download thread. Callers (worker threads, never
// the GUI thread) block in get() until their transfer has ended or their thread is asked to stop;
// the body streams into the caller's device and progress is reported on the download thread.
//
// Redirects are followed for http and https only, never from https to http, at most MaxRedirects
// hops; a hop to another origin carries no Authorization or Cookie header of the caller's.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    enum class State { Started = 0, Downloading = 1, Finished = 2, Failed = 3, Cancelled = 4 };
    Q_ENUM(State)

    // (download id, URL text without password, state, percent; negative while the size is unknown)
    using ProgressCallback = std::function<void(const QUuid &, const QString &, DownloadManager::State, double)>;
    using Headers = QList<QNetworkReply::RawHeaderPair>;

    // Pseudo header appended to the headers of a conditional request answered with 304.
    static const QByteArray HeaderNotModified;

    // The most Qt holds of one body that the device has not taken yet: memory follows neither the
    // size of a download nor the speed of its device.
    static constexpr qint64 ReadBufferSize = 1024 * 1024;
    static constexpr int MaxRedirects = 10;

    static DownloadManager *instance();

    // Stops the download thread and waits for it, when the service was ever used; later downloads fail at once.
    // A program calls it on its way out, after the threads that download have ended, so that no static
    // destructor runs beside a live download thread.
    static void shutdown();

    // An interruption request of the calling thread ends the wait within a fraction of a second: the
    // transfer is aborted, the device and the callback are never touched again, and the result is the
    // failure "Download interrupted" (the caller's next checkInterruption() throws).
    Result<Headers> get(const QUrl &url, QIODevice *device, DownloadManager::ProgressCallback callback = noProgress);
    Result<Headers> get(
            QNetworkRequest request, QIODevice *device, DownloadManager::ProgressCallback callback = noProgress);
    // The same within an overall deadline: a transfer still under way when `deadline` has passed since the call
    // is aborted as an interrupted one is, and fails like a time-out ("(TimeoutError) ...").
    Result<Headers> get(QNetworkRequest request, QIODevice *device, std::chrono::milliseconds deadline,
            DownloadManager::ProgressCallback callback = noProgress);

    // Whether `result` is get()'s failure for a transfer that the caller's interruption cut short (and not a
    // failure of the transfer itself).
    static bool isInterruption(const ResultBase &result);

    QThread *downloadThread() const { return m_thread; }
    // The access manager that runs every transfer. It lives on the download thread: use it there only.
    QNetworkAccessManager *networkAccessManager() const;

    // A transfer that moves no data for this long is aborted (30 s). Tests shorten it.
    static void setIdleTimeout(int milliseconds);
    static int idleTimeout();

    static void noProgress(const QUuid &, const QString &, DownloadManager::State, double) { }

private:
    friend class DownloadManagerWorker;

    DownloadManager();
    // Credential prompts open now, and how many have ended: time the user takes to answer one does not count
    // against a download's deadline.
    static std::atomic<int> s_openPrompts;
    static std::atomic<quint64> s_endedPrompts;

    QThread *m_thread = nullptr;
    QMutex m_mutex;
    QWaitCondition m_waitCondition;
    DownloadManagerWorker *m_worker = nullptr;
    bool m_stopped = false;
};
