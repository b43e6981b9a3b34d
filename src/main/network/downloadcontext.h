#pragma once

#include "foundation/fileerror.h"
#include "network/downloadmanager.h"

#include <QList>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QIODevice;

// The state of one get() call, found by the worker through the request's originating object. The
// caller and the worker share it: a caller that is interrupted lets go of it before its transfer
// has ended, and the worker keeps it until its last reply is done with it.
class DownloadContext : public QObject
{
    Q_OBJECT

public:
    DownloadContext(DownloadManager::ProgressCallback callback, QIODevice *device, const QUrl &url);

    // The context of a network reply; null for other objects and replies of other origin.
    static DownloadContext *fromNetworkReply(const QObject *object);

    // Writes the whole block to the caller's device. False when the device refused it (fileError is
    // then set) or when the caller has gone (nothing is written then).
    bool write(const char *data, qint64 length);
    // Passes one progress report to the caller's callback, unless the caller has gone.
    void report(DownloadManager::State reportedState, double percent);
    // Called by an interrupted caller before it returns: from then on the device and the callback are
    // never touched again. Waits for a write or report under way to end.
    void abandon();
    bool isAbandoned();

    QUuid id;
    // Guarded by the manager's mutex while the caller may be waiting.
    DownloadManager::State state = DownloadManager::State::Started;
    DownloadManager::Headers headers;
    int networkError = 0;
    int httpStatus = -1;
    QString errorString;
    QString sslErrors;
    FileError fileError;

    // Used on the download thread only.
    QUrl url; // as asked, without its password: the text of every progress report
    QList<QUrl> urlsOnTheWay; // the asked URL and every redirect target, for scrubbing passwords
    QPointer<QNetworkReply> reply; // the transfer under way: the last hop of a redirect chain
    int redirects = 0;

private:
    // Held while the device or the callback is in use; abandon() takes it to let go of both.
    QMutex m_useMutex;
    DownloadManager::ProgressCallback m_callback;
    QIODevice *m_device = nullptr;
    bool m_abandoned = false;
};
