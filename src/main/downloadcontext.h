#pragma once

#include "downloadmanager.h"
#include "fileerror.h"

#include <QObject>

class QIODevice;

// The state of one get() call: made by the caller, found by the worker through the request's
// originating object. The caller owns it and destroys it when get() returns; the worker stops
// touching it once the final state is published.
class DownloadContext : public QObject
{
    Q_OBJECT

public:
    DownloadContext(DownloadManager::ProgressCallback callback, QIODevice *device);

    // The context of a network reply; null for other objects and replies of other origin.
    static DownloadContext *fromNetworkReply(const QObject *object);

    QUuid id;
    DownloadManager::State state = DownloadManager::State::Started;
    DownloadManager::ProgressCallback callback;
    DownloadManager::Headers headers;
    QIODevice *device = nullptr;
    int networkError = 0;
    int httpStatus = -1;
    QString errorString;
    QString sslErrors;
    FileError fileError;
};
