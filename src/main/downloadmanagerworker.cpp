#include "downloadmanagerworker.h"

#include "credentialsprovider.h"
#include "downloadcontext.h"
#include "downloadmanager.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QWaitCondition>

namespace {

constexpr qint64 kBlockSize = 4096;

// Qt's error texts embed the whole URL; a password in it must not reach a failure text or the log.
QString withoutPassword(QString text, const QUrl &url)
{
    if (url.password().isEmpty())
        return text;
    for (const QUrl::ComponentFormattingOptions format : { QUrl::PrettyDecoded, QUrl::FullyEncoded }) {
        text.replace(url.toString(format), url.toString(format | QUrl::RemovePassword));
        text.replace(url.toString(format | QUrl::RemoveFragment),
                url.toString(format | QUrl::RemoveFragment | QUrl::RemovePassword));
    }
    for (const QUrl::ComponentFormattingOptions format : { QUrl::PrettyDecoded, QUrl::FullyEncoded })
        text.replace(QLatin1Char(':') + url.password(format) + QLatin1Char('@'), QStringLiteral("@"));
    return text;
}

// Copies what the reply holds to the caller's device, one block at a time.
void downloadChunk(QNetworkReply *reply, DownloadContext *context)
{
    if (!context || !context->fileError.isNull())
        return;
    char block[kBlockSize];
    for (;;) {
        const qint64 read = reply->read(block, kBlockSize);
        if (read == 0)
            return; // more with the next readyRead
        if (read < 0) {
            // A finished reply reads as -1 once drained; only a reply still running is broken.
            if (!reply->isFinished())
                reply->abort();
            return;
        }
        qint64 done = 0;
        while (done < read) {
            const qint64 written = context->device->write(block + done, read - done);
            if (written <= 0) {
                context->fileError = FileError::fromQtNow(*context->device, QString(), UserMessage());
                reply->abort();
                return;
            }
            done += written;
        }
    }
}

} // namespace

DownloadManagerWorker::DownloadManagerWorker(QMutex *mutex, QWaitCondition *waitCondition)
    : m_manager(new QNetworkAccessManager(this)), m_mutex(mutex), m_waitCondition(waitCondition)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &DownloadManagerWorker::onFinished);
    // The prompt runs on the GUI thread while this thread waits; a destroyed provider takes its
    // connections with it, and requests then go unanswered.
    if (CredentialsProvider *provider = CredentialsProvider::current()) {
        connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, provider,
                &CredentialsProvider::onRequestProxyCredentials, Qt::BlockingQueuedConnection);
        connect(m_manager, &QNetworkAccessManager::authenticationRequired, provider,
                &CredentialsProvider::onRequestCredentials, Qt::BlockingQueuedConnection);
    }
}

DownloadContext *DownloadManagerWorker::contextOf(const QObject *reply) const
{
    return m_active.value(reply, nullptr);
}

void DownloadManagerWorker::get(const QNetworkRequest &request)
{
    // Set per request: the idle time-out may have changed since the last one.
    m_manager->setTransferTimeout(DownloadManager::idleTimeout());
    QNetworkReply *reply = m_manager->get(request);
    // The caller is still waiting, so its context is alive here.
    if (DownloadContext *context = DownloadContext::fromNetworkReply(reply))
        m_active.insert(reply, context);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadManagerWorker::onDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadManagerWorker::onReadyRead);
    connect(reply, &QNetworkReply::sslErrors, this, &DownloadManagerWorker::onSslErrors);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadManagerWorker::onError);
    notifyProgress(reply, false, 0, 0);
}

void DownloadManagerWorker::onDownloadProgress(qint64 received, qint64 total)
{
    notifyProgress(sender(), true, received, total);
}

void DownloadManagerWorker::onReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply)
        downloadChunk(reply, contextOf(reply));
}

void DownloadManagerWorker::onSslErrors(const QList<QSslError> &errors)
{
    DownloadContext *context = contextOf(sender());
    if (!context)
        return;
    for (const QSslError &error : errors) {
        if (!context->sslErrors.isEmpty())
            context->sslErrors += QLatin1String(", ");
        context->sslErrors += QStringLiteral("(%1) %2").arg(int(error.error())).arg(error.errorString());
    }
}

void DownloadManagerWorker::onError(QNetworkReply::NetworkError)
{
    if (auto *reply = qobject_cast<QNetworkReply *>(sender()))
        onFinished(reply);
}

void DownloadManagerWorker::notifyProgress(const QObject *reply, bool fromTransfer, qint64 received, qint64 total)
{
    DownloadContext *context = contextOf(reply);
    if (!context || !context->callback)
        return;
    if ((received != 0 || total != 0) && context->state == DownloadManager::State::Started && fromTransfer) {
        QMutexLocker lock(m_mutex);
        context->state = DownloadManager::State::Downloading;
    }
    const double percent = total != 0 ? double(received * 100) / double(total) : 0.0;
    const auto *networkReply = qobject_cast<const QNetworkReply *>(reply);
    const QString url = networkReply ? networkReply->request().url().toString(QUrl::RemovePassword) : QString();
    context->callback(context->id, url, context->state, percent);
}

void DownloadManagerWorker::onFinished(QNetworkReply *reply)
{
    DownloadContext *context = contextOf(reply);
    if (!context) {
        // Its outcome is already published (the finished that follows an error) or its call is gone.
        QMutexLocker lock(m_mutex);
        m_waitCondition->wakeAll();
        lock.unlock();
        reply->deleteLater();
        return;
    }

    if (reply->isOpen()) {
        downloadChunk(reply, context);
        // A failed write aborted the reply, and the abort's error signal already finished it.
        if (!contextOf(reply))
            return;
    }

    const QUrl url = reply->request().url();
    if (context->networkError == 0 && reply->error() != QNetworkReply::NoError) {
        context->networkError = reply->error();
        context->errorString = withoutPassword(withoutPassword(reply->errorString(), url), reply->url());
    }

    DownloadManager::State state = DownloadManager::State::Finished;
    bool notModified = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (!context->fileError.isNull() || context->networkError != 0) {
        state = DownloadManager::State::Failed;
    } else if (!status.isValid() || status.toInt() == 200) {
        state = DownloadManager::State::Finished;
    } else if (status.toInt() == 304
            && (reply->request().hasRawHeader("If-Modified-Since") || reply->request().hasRawHeader("If-None-Match"))) {
        notModified = true;
    } else {
        state = DownloadManager::State::Failed;
        context->networkError = QNetworkReply::UnknownNetworkError;
        context->errorString = reason;
        context->httpStatus = status.toInt();
    }

    // The pseudo header's name is a valid HTTP header name too: one sent by the server must not pass
    // for a 304 and swap a fresh body for the caller's stored copy.
    context->headers = reply->rawHeaderPairs();
    context->headers.removeIf([](const QNetworkReply::RawHeaderPair &header) {
        return header.first == DownloadManager::HeaderNotModified;
    });
    if (notModified)
        context->headers.append({ DownloadManager::HeaderNotModified, QByteArray() });

    if (context->callback)
        context->callback(context->id, url.toString(QUrl::RemovePassword), state, 100.0);

    m_active.remove(reply);
    {
        QMutexLocker lock(m_mutex);
        context->state = state;
        m_waitCondition->wakeAll();
    }
    reply->deleteLater();
}
