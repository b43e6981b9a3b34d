#include "network/downloadmanagerworker.h"

#include "descriptor/crypto/tlstrust.h"
#include "network/credentialsprovider.h"
#include "network/downloadcontext.h"
#include "network/downloadmanager.h"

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

QString withoutPasswords(QString text, const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        text = withoutPassword(text, url);
    return text;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An answer that points elsewhere: its body is not the download's.
bool isRedirectAnswer(const QNetworkReply *reply)
{
    return isRedirectStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
            && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort
            = [](const QUrl &url) { return url.scheme().toLower() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
            && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Copies what the reply holds to the caller's device, one block at a time.
void downloadChunk(QNetworkReply *reply, DownloadContext *context)
{
    if (!context || !context->fileError.isNull())
        return;
    const bool redirect = isRedirectAnswer(reply);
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
        if (redirect)
            continue;
        if (!context->write(block, read)) {
            // A device that refused the block, or a caller that has gone: either way the transfer ends.
            reply->abort();
            return;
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
        // Counted around the prompt (slots run in the order connected), for the downloads' deadlines.
        const auto opened = [] { ++DownloadManager::s_openPrompts; };
        const auto ended = [] {
            ++DownloadManager::s_endedPrompts;
            --DownloadManager::s_openPrompts;
        };
        connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this, opened);
        connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, provider,
                &CredentialsProvider::onRequestProxyCredentials, Qt::BlockingQueuedConnection);
        connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this, ended);
        connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, opened);
        connect(m_manager, &QNetworkAccessManager::authenticationRequired, provider,
                &CredentialsProvider::onRequestCredentials, Qt::BlockingQueuedConnection);
        connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, ended);
    }
}

QSharedPointer<DownloadContext> DownloadManagerWorker::contextOf(const QObject *reply) const
{
    return m_active.value(reply);
}

void DownloadManagerWorker::get(const QNetworkRequest &request, const QSharedPointer<DownloadContext> &context)
{
    // Its caller was interrupted before the request's turn came: nothing is sent.
    if (context->isAbandoned())
        return;
    startTransfer(request, context);
    notifyProgress(context->reply, false, 0, 0);
}

void DownloadManagerWorker::abort(const QSharedPointer<DownloadContext> &context)
{
    QNetworkReply *reply = context->reply;
    if (reply && contextOf(reply) == context)
        reply->abort();
}

void DownloadManagerWorker::startTransfer(
        const QNetworkRequest &request, const QSharedPointer<DownloadContext> &context)
{
    QNetworkRequest sent(request);
    // Redirects are followed here, under this service's own rules.
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's HTTP/2 path keeps receiving whatever the consumer's pace; HTTP/1.1 stops reading the socket
    // while the reply's buffer is full.
    sent.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    TlsTrust::prepare(sent);
    // Set per request: the idle time-out may have changed since the last one.
    m_manager->setTransferTimeout(DownloadManager::idleTimeout());
    QNetworkReply *reply = m_manager->get(sent);
    // What Qt holds of a body stays bounded whatever the size and however slow the device.
    reply->setReadBufferSize(DownloadManager::ReadBufferSize);
    context->reply = reply;
    m_active.insert(reply, context);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadManagerWorker::onDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadManagerWorker::onReadyRead);
    connect(reply, &QNetworkReply::sslErrors, this, &DownloadManagerWorker::onSslErrors);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadManagerWorker::onError);
}

bool DownloadManagerWorker::followRedirect(QNetworkReply *reply, const QSharedPointer<DownloadContext> &context)
{
    if (!isRedirectAnswer(reply))
        return false;
    const QUrl from = reply->url();
    const QUrl target = from.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    const QString scheme = target.scheme().toLower();
    const QString fromText = from.toString(QUrl::RemovePassword);
    const QString targetText = target.toString(QUrl::RemovePassword);
    const auto refuse = [&](QNetworkReply::NetworkError code, const QString &text) {
        context->networkError = code;
        context->errorString = text;
        context->httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return false;
    };
    if (context->redirects >= DownloadManager::MaxRedirects)
        return refuse(QNetworkReply::TooManyRedirectsError,
                QStringLiteral("More than %1 redirects, the last from %2 to %3")
                        .arg(DownloadManager::MaxRedirects)
                        .arg(fromText, targetText));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(QNetworkReply::ProtocolUnknownError,
                QStringLiteral("Redirect from %1 to %2 refused: only http and https are followed")
                        .arg(fromText, targetText));
    if (from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
        return refuse(QNetworkReply::InsecureRedirectError,
                QStringLiteral("Redirect from %1 to %2 refused: it leaves https").arg(fromText, targetText));

    QNetworkRequest next = reply->request();
    next.setUrl(target);
    if (!sameOrigin(from, target)) {
        // Credentials the caller gave for one server never go to another; a URL's user name and
        // password stay with its own server, since a target on another origin never inherits them.
        next.setRawHeader("Authorization", QByteArray());
        next.setRawHeader("Cookie", QByteArray());
    }
    ++context->redirects;
    context->urlsOnTheWay.append(target);
    m_active.remove(reply);
    reply->disconnect(this);
    reply->deleteLater();
    startTransfer(next, context);
    return true;
}

void DownloadManagerWorker::onDownloadProgress(qint64 received, qint64 total)
{
    notifyProgress(sender(), true, received, total);
}

void DownloadManagerWorker::onReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply)
        downloadChunk(reply, contextOf(reply).get());
}

void DownloadManagerWorker::onSslErrors(const QList<QSslError> &errors)
{
    const QSharedPointer<DownloadContext> context = contextOf(sender());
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
    const QSharedPointer<DownloadContext> context = contextOf(reply);
    if (!context)
        return;
    // The size of a redirect answer says nothing of the download's.
    const auto *networkReply = qobject_cast<const QNetworkReply *>(reply);
    if (networkReply && isRedirectAnswer(networkReply))
        return;
    if ((received != 0 || total != 0) && context->state == DownloadManager::State::Started && fromTransfer) {
        QMutexLocker lock(m_mutex);
        context->state = DownloadManager::State::Downloading;
    }
    const double percent = total != 0 ? double(received * 100) / double(total) : 0.0;
    context->report(context->state, percent);
}

void DownloadManagerWorker::onFinished(QNetworkReply *reply)
{
    const QSharedPointer<DownloadContext> context = contextOf(reply);
    if (!context) {
        // Its outcome is already published (the finished that follows an error) or it was left for
        // another hop of its redirect chain.
        QMutexLocker lock(m_mutex);
        m_waitCondition->wakeAll();
        lock.unlock();
        reply->deleteLater();
        return;
    }

    if (reply->isOpen()) {
        downloadChunk(reply, context.get());
        // The abort after a failed write already finished it.
        if (!contextOf(reply))
            return;
    }

    if (context->networkError == 0 && reply->error() != QNetworkReply::NoError) {
        context->networkError = reply->error();
        context->errorString = withoutPasswords(reply->errorString(), context->urlsOnTheWay);
    }

    const bool abandoned = context->isAbandoned();
    if (!abandoned && context->networkError == 0 && context->fileError.isNull() && followRedirect(reply, context))
        return;

    DownloadManager::State state = DownloadManager::State::Finished;
    bool notModified = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (abandoned) {
        state = DownloadManager::State::Cancelled;
    } else if (!context->fileError.isNull() || context->networkError != 0) {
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

    context->report(state, 100.0);

    m_active.remove(reply);
    {
        QMutexLocker lock(m_mutex);
        context->state = state;
        m_waitCondition->wakeAll();
    }
    reply->deleteLater();
}
