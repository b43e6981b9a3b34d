/*
 * Builds a download's state with a fresh id, and finds that state again from a network reply
 * through its request's originating object.
 */
#include "downloadcontext.h"

#include <QNetworkReply>

DownloadContext::DownloadContext(DownloadManager::ProgressCallback callback, QIODevice *device)
    : id(QUuid::createUuid()), callback(std::move(callback)), device(device)
{ }

DownloadContext *DownloadContext::fromNetworkReply(const QObject *object)
{
    const auto *reply = qobject_cast<const QNetworkReply *>(object);
    if (!reply)
        return nullptr;
    return qobject_cast<DownloadContext *>(reply->request().originatingObject());
}
