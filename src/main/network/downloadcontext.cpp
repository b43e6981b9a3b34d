/*
 * Makes the caller's device and callback reachable only through write() and report(), which hold
 * m_useMutex and do nothing once abandon() has run, so the worker can keep the context after its
 * caller has returned.
 */
#include "network/downloadcontext.h"

#include <QMutexLocker>
#include <QNetworkReply>

DownloadContext::DownloadContext(DownloadManager::ProgressCallback callback, QIODevice *device, const QUrl &url)
    : id(QUuid::createUuid()),
      url(url.adjusted(QUrl::RemovePassword)),
      urlsOnTheWay{ url },
      m_callback(std::move(callback)),
      m_device(device)
{ }

DownloadContext *DownloadContext::fromNetworkReply(const QObject *object)
{
    const auto *reply = qobject_cast<const QNetworkReply *>(object);
    if (!reply)
        return nullptr;
    // get() set the context as the request's originating object.
    return qobject_cast<DownloadContext *>(reply->request().originatingObject());
}

bool DownloadContext::write(const char *data, qint64 length)
{
    QMutexLocker lock(&m_useMutex);
    if (m_abandoned)
        return false;
    qint64 done = 0;
    // A device may take only part of a block, so writing repeats until all of it is in; a zero or
    // negative result stops at once and records the device's error.
    while (done < length) {
        const qint64 written = m_device->write(data + done, length - done);
        if (written <= 0) {
            fileError = FileError::fromQtNow(*m_device, QString(), UserMessage());
            return false;
        }
        done += written;
    }
    return true;
}

void DownloadContext::report(DownloadManager::State reportedState, double percent)
{
    QMutexLocker lock(&m_useMutex);
    if (!m_abandoned && m_callback)
        m_callback(id, url.toString(), reportedState, percent);
}

void DownloadContext::abandon()
{
    QMutexLocker lock(&m_useMutex);
    m_abandoned = true;
    m_device = nullptr;
    // The callback may hold what the caller is about to destroy; it goes on the caller's thread.
    const DownloadManager::ProgressCallback callback = std::exchange(m_callback, {});
    lock.unlock();
}

bool DownloadContext::isAbandoned()
{
    QMutexLocker lock(&m_useMutex);
    return m_abandoned;
}
