/*
 * A local HTTP or HTTPS server for tests that runs on its own thread and logs every request for
 * later inspection. The TestHttpServer object stays on the test's thread and creates a core on a
 * worker thread that listens on 127.0.0.1. Each accepted socket gets a connection object that
 * parses requests in order, copies the matching resource under the shared mutex, and streams the
 * response in bounded blocks driven by bytesWritten. Resources can simulate failures: dropped or
 * stalled connections, Basic authentication, conditional 304 answers, slow or cut-short bodies,
 * and file-backed or generated bodies.
 */
#include "testhttpserver.h"

#include "descriptorsigner.h"

#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <memory>

namespace kavlo::test {

namespace {

// Block size handed to the socket per step when a resource sets no chunkBytes.
constexpr qint64 kChunk = 64 * 1024;
// pump() stops queueing while the socket holds this many unsent bytes, so a large body is never
// buffered whole.
constexpr qint64 kMaxQueued = 512 * 1024;

// Codes not listed get the reason "Status"; a resource's own reason takes precedence when set.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// "*" matches any ETag, and a weak candidate matches when its rest equals etag: "W/\"v1\"" matches
// "\"v1\"". Bytes compare exactly after trimming, so the ETag must include its quotes.
bool etagMatches(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (QByteArray candidate : ifNoneMatch.split(',')) {
        candidate = candidate.trimmed();
        if (candidate == "*" || candidate == etag)
            return true;
        if (candidate.startsWith("W/") && candidate.mid(2) == etag)
            return true;
    }
    return false;
}

} // namespace

bool TestHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Names compare case-insensitively and the first match wins; an empty result is indistinguishable
// from an empty value without hasHeader().
QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// One client connection on the server thread: parses requests one after the other and streams
// each response, refilling the socket as it drains.
class TestHttpServerConnection : public QObject
{
public:
    // The connection is a child of its socket, so it dies with the socket's deleteLater after
    // disconnect, and its destructor lowers the open count. The immediate onReadyRead() takes
    // bytes already buffered.
    TestHttpServerConnection(TestHttpServer *owner, QTcpSocket *socket, bool secure)
        : QObject(socket), m_owner(owner), m_socket(socket), m_secure(secure)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        ++m_owner->m_openConnections;
        onReadyRead();
    }

    ~TestHttpServerConnection() override { --m_owner->m_openConnections; }

private:
    // Requests are handled one at a time: while a response is sending or the connection is
    // stalled, new bytes only accumulate in m_buffer.
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        while (!m_busy && !m_stalled) {
            if (!takeRequest())
                return;
        }
    }

    // Parses one complete request from the buffer and starts its response; false when incomplete.
    bool takeRequest()
    {
        // Only a complete header block is parsed; lines split on LF and are trimmed, which removes
        // each CR.
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        TestHttpServer::Request request;
        request.secure = m_secure;
        // "GET /a?b HTTP/1.1" gives method "GET" and target "/a?b"; missing parts become empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qint64 contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // Lines with no colon, or starting with one, are skipped rather than rejected.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({ name, value });
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The body must also be buffered: a header block ending at 96 with Content-Length 10 needs
        // 110 bytes. The body is discarded afterwards.
        if (m_buffer.size() < end + 4 + contentLength)
            return false;
        m_buffer.remove(0, end + 4 + contentLength);
        // Query and fragment are dropped and escapes decoded, so "/a%20b?x=1" looks up "/a b".
        request.path = QUrl(QString::fromLatin1(request.target)).path(QUrl::FullyDecoded);

        TestHttpServer::Resource resource;
        bool found = false;
        {
            // The lock is shared with the test thread's setResource() and requests(); the response
            // is then built from the copy without it.
            QMutexLocker lock(&m_owner->m_mutex);
            m_owner->m_requests.append(request);
            const auto it = m_owner->m_resources.constFind(request.path);
            if (it != m_owner->m_resources.constEnd()) {
                resource = it.value();
                found = true;
            }
        }
        respond(request, found ? resource : notFound());
        return true;
    }

    static TestHttpServer::Resource notFound()
    {
        TestHttpServer::Resource r;
        r.status = 404;
        r.body = "Not Found";
        r.contentType = "text/plain";
        return r;
    }

    void respond(const TestHttpServer::Request &request, const TestHttpServer::Resource &resource)
    {
        // dropConnection aborts without answering, and stallBeforeResponse answers nothing. Both
        // set m_stalled, so no later request on this connection is taken.
        if (resource.dropConnection) {
            m_stalled = true;
            m_socket->abort();
            return;
        }
        if (resource.stallBeforeResponse) {
            m_stalled = true;
            return;
        }

        int status = resource.status;
        QByteArray reason = resource.reason;
        TestHttpServer::Headers headers;
        bool withBody = true;

        // A missing or wrong credential gets a 401 with a challenge before any conditional or body
        // handling; user "u" and password "p" expect "Basic dTpw".
        if (!resource.user.isEmpty()) {
            const QByteArray expected = "Basic " + (resource.user + ':' + resource.password).toBase64();
            if (request.header("Authorization") != expected) {
                status = 401;
                reason = QByteArray();
                headers.append({ "WWW-Authenticate", "Basic realm=\"" + resource.realm + "\"" });
                startResponse(status, reason, headers, "Unauthorized", false, request.method == "HEAD");
                return;
            }
        }

        if (!resource.location.isEmpty())
            headers.append({ "Location", resource.location });
        if (!resource.etag.isEmpty())
            headers.append({ "ETag", resource.etag });
        if (resource.lastModified.isValid())
            headers.append({ "Last-Modified", TestHttpServer::httpDate(resource.lastModified) });

        // Conditions can only turn a 200 into a 304; other statuses ignore them.
        if (status == 200) {
            // If-None-Match decides when it is present; If-Modified-Since only without it.
            bool notModified = false;
            if (request.hasHeader("If-None-Match")) {
                notModified = !resource.etag.isEmpty() && etagMatches(request.header("If-None-Match"), resource.etag);
            } else if (request.hasHeader("If-Modified-Since") && resource.lastModified.isValid()) {
                const QDateTime since = TestHttpServer::parseHttpDate(request.header("If-Modified-Since"));
                // Whole seconds are compared, as HTTP dates carry no fractions: a time of
                // 12:00:00.7 is not newer than a stated 12:00:00.
                notModified = since.isValid() && resource.lastModified.toSecsSinceEpoch() <= since.toSecsSinceEpoch();
            }
            if (notModified) {
                status = 304;
                reason = QByteArray();
            }
        }
        if (status == 204 || status == 304 || request.method == "HEAD")
            withBody = false;

        headers.append({ "Content-Type", resource.contentType });
        headers += resource.extraHeaders;

        // Bodyless answers still send the resource's headers and, except for 204 and 304,
        // Content-Length 0.
        if (!withBody) {
            startResponse(status, reason, headers, QByteArray(), false, true, resource.stallAfter);
            return;
        }
        // An unopenable file yields a 500 naming it, without the resource's headers.
        if (!resource.filePath.isEmpty()) {
            auto file = std::make_unique<QFile>(resource.filePath);
            if (!file->open(QIODevice::ReadOnly)) {
                startResponse(500, QByteArray(), {}, "cannot open " + resource.filePath.toUtf8(), false, false);
                return;
            }
            m_file = std::move(file);
            // The size at open time becomes Content-Length unless unknownLength asks for a
            // close-delimited body.
            startResponse(status, reason, headers, QByteArray(), resource.unknownLength, false, resource.stallAfter,
                    m_file->size(), resource.chunkDelayMs, resource.chunkBytes);
            return;
        }
        // A generated body of generatedLength pattern bytes is produced block by block, so a large
        // size needs no memory up front.
        if (resource.generatedLength >= 0) {
            m_generated = true;
            startResponse(status, reason, headers, QByteArray(), resource.unknownLength, false, resource.stallAfter,
                    resource.generatedLength, resource.chunkDelayMs, resource.chunkBytes);
            return;
        }
        // fileSize -1 makes startResponse take the length from the in-memory body.
        startResponse(status, reason, headers, resource.body, resource.unknownLength, false, resource.stallAfter, -1,
                resource.chunkDelayMs, resource.chunkBytes);
    }

    // Exactly one framing is chosen: unknownLength sends Connection: close and ends the body by
    // disconnecting; otherwise Content-Length gives the length, or 0 for bodyless answers. A 401
    // keeps its text's length even for HEAD.
    void startResponse(int status, QByteArray reason, TestHttpServer::Headers headers, const QByteArray &body,
            bool unknownLength, bool noBody, qint64 stallAfter = -1, qint64 fileSize = -1, int chunkDelayMs = 0,
            qint64 chunkBytes = 0)
    {
        if (reason.isEmpty())
            reason = reasonFor(status);
        const qint64 length = fileSize >= 0 ? fileSize : body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        head += "Date: " + TestHttpServer::httpDate(QDateTime::currentDateTimeUtc()) + "\r\n";
        if (unknownLength) {
            headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
            m_closeAfter = true;
        } else if (!noBody || status == 401) {
            headers.append({ "Content-Length", QByteArray::number(length) });
        } else if (status != 204 && status != 304) {
            headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("0")));
        }
        for (const auto &h : headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";

        // With noBody, file and generator state is cleared, so moreToRead() is false and pump()
        // ends the response at once.
        m_busy = true;
        m_pending = noBody ? QByteArray() : body;
        // For an in-memory body this is 0 and the bytes wait in m_pending.
        m_remainingFile = noBody ? 0 : (m_file || m_generated ? fileSize : 0);
        m_generatedOffset = 0;
        if (noBody) {
            m_file.reset();
            m_generated = false;
        }
        // A byte budget for the body alone, -1 meaning none: 1000 on a 5000-byte body sends 1000
        // bytes, then goes silent.
        m_budget = stallAfter;
        m_chunkDelayMs = chunkDelayMs;
        m_chunk = chunkBytes > 0 ? chunkBytes : kChunk;
        m_socket->write(head);
        pump();
    }

    // Moves body bytes into the socket while it drains; ends the response when all is sent.
    void pump()
    {
        // During a chunk-delay pause, bytesWritten calls do nothing; the timer resumes.
        if (!m_busy || m_pausing)
            return;
        while (m_socket->bytesToWrite() < kMaxQueued) {
            if (m_budget == 0) {
                m_stalled = true; // sends nothing more; the client's idle timer runs out
                return;
            }
            QByteArray block;
            // m_pending holds the unsent rest of the current block; file and generated bytes pass
            // through it, so a partial write continues from there.
            if (!m_pending.isEmpty()) {
                block = m_pending.left(m_chunk);
            } else if (m_generated && m_remainingFile > 0) {
                block = TestHttpServer::generatedBody(m_generatedOffset, qMin(m_chunk, m_remainingFile));
                m_generatedOffset += block.size();
                m_remainingFile -= block.size();
                m_pending = block;
            } else if (m_file && m_remainingFile > 0) {
                block = m_file->read(m_chunk);
                // An empty read before the expected size aborts the connection, so the client sees
                // a short body.
                if (block.isEmpty()) {
                    m_socket->abort();
                    return;
                }
                m_remainingFile -= block.size();
                m_pending = block;
            } else {
                break;
            }
            // The cut-off rest stays in m_pending and is never sent once the budget reaches 0.
            if (m_budget > 0 && block.size() > m_budget)
                block.truncate(m_budget);
            const qint64 written = m_socket->write(block);
            if (written < 0)
                return;
            m_pending.remove(0, written);
            // Counts body bytes handed to sockets across all connections, headers excluded.
            m_owner->m_bodyBytesSent += written;
            if (m_budget > 0)
                m_budget -= written;
            // Each block except the last is followed by a pause: three blocks at 100 ms give two
            // pauses.
            if (m_chunkDelayMs > 0 && (!m_pending.isEmpty() || moreToRead())) {
                m_pausing = true;
                QTimer::singleShot(m_chunkDelayMs, this, [this] {
                    m_pausing = false;
                    pump();
                });
                return;
            }
        }
        // Leaving the loop with bytes still to send waits for the next bytesWritten.
        if (!m_pending.isEmpty() || moreToRead())
            return;
        // Everything handed to the socket.
        m_busy = false;
        m_file.reset();
        m_generated = false;
        // disconnectFromHost closes only after the queued bytes are written, which ends a
        // close-delimited body.
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        // Requests already buffered during this response get no new readyRead, so a queued call
        // takes them, outside the current call chain.
        QMetaObject::invokeMethod(
                this, [this] { onReadyRead(); }, Qt::QueuedConnection);
    }

    bool moreToRead() const { return (m_file || m_generated) && m_remainingFile > 0; }

    TestHttpServer *m_owner;
    QTcpSocket *m_socket;
    bool m_secure;
    QByteArray m_buffer;
    bool m_busy = false;
    // Never cleared: once set, the connection takes no further requests.
    bool m_stalled = false;
    bool m_closeAfter = false;
    QByteArray m_pending;
    std::unique_ptr<QFile> m_file;
    qint64 m_remainingFile = 0; // of the file or the generated body
    bool m_generated = false;
    qint64 m_generatedOffset = 0;
    qint64 m_budget = -1;
    int m_chunkDelayMs = 0;
    qint64 m_chunk = kChunk;
    bool m_pausing = false;
};

// Owns the listening socket on the server thread.
class TestHttpServerCore : public QObject
{
public:
    TestHttpServerCore(TestHttpServer *owner, const TestHttpServer::TlsIdentity &identity)
        : m_owner(owner), m_identity(identity)
    { }

    // Only the loopback address is bound; port 0 lets the system choose, and a failed listen
    // returns 0.
    quint16 listen(quint16 port)
    {
        if (m_owner->m_scheme == TestHttpServer::Scheme::Https) {
            // The server presents the identity's chain and key and requests no client certificate.
            auto *server = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificateChain(m_identity.chain);
            config.setPrivateKey(m_identity.key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                new TestHttpServerConnection(m_owner, socket, m_owner->m_scheme == TestHttpServer::Scheme::Https);
        });
        if (!m_server->listen(QHostAddress::LocalHost, port))
            return 0;
        return m_server->serverPort();
    }

    void stop()
    {
        if (!m_server)
            return;
        m_server->close();
        // Sockets are children of the server; deleting it closes every connection.
        delete m_server;
        m_server = nullptr;
    }

private:
    TestHttpServer *m_owner;
    TestHttpServer::TlsIdentity m_identity;
    QTcpServer *m_server = nullptr;
};

TestHttpServer::TestHttpServer(Scheme scheme, const TlsIdentity &identity, QObject *parent, quint16 port)
    : QObject(parent), m_scheme(scheme)
{
    // HTTPS without a certificate chain falls back to the test PKI's loopback identity.
    TlsIdentity tls = identity;
    if (scheme == Scheme::Https && tls.chain.isEmpty())
        tls = loopbackIdentity();
    // On its own thread the server answers even while the test thread blocks on a request; the
    // core is deleted there when the thread finishes.
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("TestHttpServer"));
    m_core = new TestHttpServerCore(this, tls);
    m_core->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    m_thread->start();
    quint16 listening = 0;
    // Blocking waits until listen() has run on the server thread, so m_port is final (0 on
    // failure) when the constructor returns.
    QMetaObject::invokeMethod(
            m_core, [this, &listening, port] { listening = m_core->listen(port); }, Qt::BlockingQueuedConnection);
    m_port = listening;
}

TestHttpServer::~TestHttpServer()
{
    // stop() runs on the server thread, where the sockets live, before that thread quits.
    QMetaObject::invokeMethod(
            m_core, [this] { m_core->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString TestHttpServer::scheme() const
{
    return m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http");
}

QUrl TestHttpServer::url(const QString &path) const
{
    QUrl u;
    u.setScheme(scheme());
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(m_port);
    u.setPath(path);
    return u;
}

// Applies to requests parsed afterwards; responses already started keep the copy they took.
void TestHttpServer::setResource(const QString &path, const Resource &resource)
{
    QMutexLocker lock(&m_mutex);
    m_resources.insert(path, resource);
}

void TestHttpServer::removeResource(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_resources.remove(path);
}

// A plain 200 resource with this body, replacing any earlier settings for the path.
void TestHttpServer::setBody(const QString &path, const QByteArray &body)
{
    Resource r;
    r.body = body;
    setResource(path, r);
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Matches the stored decoded path, so a request for "/a?x=1" is found under "/a".
QList<TestHttpServer::Request> TestHttpServer::requests(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    QList<Request> out;
    for (const Request &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

void TestHttpServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

QSslCertificate TestHttpServer::testRootCertificate()
{
    // An empty certificate when root.pem holds none or cannot be read.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(pkiPath(QStringLiteral("root.pem")));
    return certs.value(0);
}

// Changes the process-wide default configuration, affecting every later connection that uses the
// defaults.
void TestHttpServer::trustTestRoot()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(testRootCertificate());
    QSslConfiguration::setDefaultConfiguration(config);
}

// The key is read as a PEM RSA key; an unopenable file leaves it null.
TestHttpServer::TlsIdentity TestHttpServer::loopbackIdentity()
{
    TlsIdentity identity;
    identity.chain = QSslCertificate::fromPath(pkiPath(QStringLiteral("server-chain.pem")));
    QFile key(pkiPath(QStringLiteral("server.key")));
    if (key.open(QIODevice::ReadOnly))
        identity.key = QSslKey(&key, QSsl::Rsa);
    return identity;
}

TestHttpServer::TlsIdentity TestHttpServer::pkiIdentity(const QString &baseName)
{
    TlsIdentity identity;
    identity.chain = QSslCertificate::fromPath(pkiPath(baseName + QLatin1String(".pem")));
    QFile key(pkiPath(baseName + QLatin1String(".key")));
    if (key.open(QIODevice::ReadOnly))
        identity.key = QSslKey(&key, QSsl::Rsa);
    return identity;
}

// Byte n of the body is n mod 251, so any range follows from its offset alone: offset 500, length
// 3 gives 249, 250, 0.
QByteArray TestHttpServer::generatedBody(qint64 offset, qint64 length)
{
    // One period of the pattern per 251 bytes: copy from a long enough run of periods.
    static const QByteArray periods = [] {
        QByteArray run(251 * 300, Qt::Uninitialized);
        for (qsizetype i = 0; i < run.size(); ++i)
            run[i] = char(i % 251);
        return run;
    }();
    QByteArray bytes;
    bytes.reserve(length);
    qint64 at = offset;
    while (bytes.size() < length) {
        // Copying stops at the run's end and resumes at the matching place in the pattern, so
        // lengths beyond the run also work.
        const qint64 start = at % 251;
        const qint64 take = qMin(length - bytes.size(), qint64(periods.size()) - start);
        bytes.append(periods.constData() + start, take);
        at += take;
    }
    return bytes;
}

QByteArray TestHttpServer::httpDate(const QDateTime &time)
{
    // The C locale keeps day and month names in English whatever the process locale is.
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'").toLatin1();
}

QDateTime TestHttpServer::parseHttpDate(const QByteArray &text)
{
    // Only this exact form parses; others give an invalid time, which respond() treats as no
    // condition.
    QDateTime t = QLocale::c().toDateTime(
            QString::fromLatin1(text.trimmed()), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    // The fields are read as local time, then relabelled UTC without shifting, so "10:00:00 GMT"
    // means 10:00 UTC.
    t.setTimeSpec(Qt::UTC);
    return t;
}

} // namespace kavlo::test
