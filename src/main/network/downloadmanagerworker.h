#pragma once

#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QSharedPointer>
#include <QSslError>

class DownloadContext;
class QMutex;
class QNetworkAccessManager;
class QNetworkRequest;
class QWaitCondition;

// Lives on the download thread and runs every transfer there in one access manager.
class DownloadManagerWorker : public QObject
{
    Q_OBJECT

public:
    DownloadManagerWorker(QMutex *mutex, QWaitCondition *waitCondition);

    QNetworkAccessManager *networkAccessManager() const { return m_manager; }

    // Both run on the download thread, queued by DownloadManager.
    void get(const QNetworkRequest &request, const QSharedPointer<DownloadContext> &context);
    // Ends the transfer of a context whose caller has gone.
    void abort(const QSharedPointer<DownloadContext> &context);

private Q_SLOTS:
    void onFinished(QNetworkReply *reply);
    void onDownloadProgress(qint64 received, qint64 total);
    void onReadyRead();
    void onSslErrors(const QList<QSslError> &errors);
    void onError(QNetworkReply::NetworkError code);

private:
    void startTransfer(const QNetworkRequest &request, const QSharedPointer<DownloadContext> &context);
    // Starts the next hop of a redirect answer, or records why it is refused. False when the reply
    // is no redirect to follow.
    bool followRedirect(QNetworkReply *reply, const QSharedPointer<DownloadContext> &context);
    void notifyProgress(const QObject *reply, bool fromTransfer, qint64 received, qint64 total);
    // The context of a reply whose outcome is not published yet; null afterwards.
    QSharedPointer<DownloadContext> contextOf(const QObject *reply) const;

    QNetworkAccessManager *m_manager;
    QMutex *m_mutex;
    QWaitCondition *m_waitCondition;
    // Replies under way, owned by the download thread alone. An entry goes before its outcome is
    // published; it keeps the context alive after an interrupted caller has let go of it.
    QHash<const QObject *, QSharedPointer<DownloadContext>> m_active;
};
