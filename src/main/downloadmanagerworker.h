#pragma once

#include <QHash>
#include <QNetworkReply>
#include <QObject>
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

public Q_SLOTS:
    void get(const QNetworkRequest &request);

private Q_SLOTS:
    void onFinished(QNetworkReply *reply);
    void onDownloadProgress(qint64 received, qint64 total);
    void onReadyRead();
    void onSslErrors(const QList<QSslError> &errors);
    void onError(QNetworkReply::NetworkError code);

private:
    void notifyProgress(const QObject *reply, bool fromTransfer, qint64 received, qint64 total);
    // The context of a reply whose outcome is not published yet; null afterwards.
    DownloadContext *contextOf(const QObject *reply) const;

    QNetworkAccessManager *m_manager;
    QMutex *m_mutex;
    QWaitCondition *m_waitCondition;
    // Replies under way, owned by the download thread alone. An entry goes before its outcome is
    // published, so nothing reaches a context after its caller may have destroyed it.
    QHash<const QObject *, DownloadContext *> m_active;
};
