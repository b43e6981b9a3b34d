#pragma once

#include "result.h"

#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QWaitCondition>
#include <functional>

class QIODevice;
class QThread;
class DownloadManagerWorker;

// Runs every http, https and file download on one download thread. Callers (worker threads, never
// the GUI thread) block in get() until their transfer has ended; the body streams into the
// caller's device and progress is reported on the download thread.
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

    static DownloadManager *instance();

    Result<Headers> get(const QUrl &url, QIODevice *device, DownloadManager::ProgressCallback callback = noProgress);
    Result<Headers> get(
            QNetworkRequest request, QIODevice *device, DownloadManager::ProgressCallback callback = noProgress);

    QThread *downloadThread() const { return m_thread; }

    // A transfer that moves no data for this long is aborted (30 s). Tests shorten it.
    static void setIdleTimeout(int milliseconds);
    static int idleTimeout();

    static void noProgress(const QUuid &, const QString &, DownloadManager::State, double) { }

Q_SIGNALS:
    // Queued to the worker; QNetworkRequest is a meta-type of the network library.
    void invokeGet(const QNetworkRequest &request, QPrivateSignal);

private:
    DownloadManager();

    QThread *m_thread = nullptr;
    QMutex m_mutex;
    QWaitCondition m_waitCondition;
    DownloadManagerWorker *m_worker = nullptr;
};
