#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>
#include <atomic>

class QThread;

namespace kavlo::test {

class TestHttpServerCore;
class TestHttpServerConnection;

// A small HTTP/1.1 server for tests and benchmarks, listening on 127.0.0.1 with an ephemeral port
// and running on a thread of its own, so that the test's threads may block while it answers.
// It serves byte arrays, files or generated bodies of any size by path, with ETag and Last-Modified,
// answers conditional requests with 304, redirects, asks for Basic authentication, can stall,
// trickle, send bodies of unknown length or drop the connection, and logs every request with its
// headers.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Resource
    {
        int status = 200;
        QByteArray reason; // empty: the usual phrase for the status
        QByteArray body; // served when filePath is empty
        QString filePath; // streamed from disk
        qint64 generatedLength = -1; // >= 0: that many bytes of generatedBody(), made as they are sent
        QByteArray location; // sent as Location (give status a 3xx)
        QByteArray contentType = "application/octet-stream";
        QByteArray etag; // sent as ETag; matched against If-None-Match
        QDateTime lastModified; // sent as Last-Modified; held against If-Modified-Since
        Headers extraHeaders; // sent as given, after the others
        QByteArray user; // non-empty: Basic authentication required
        QByteArray password;
        QByteArray realm = "kavlo-test";
        bool unknownLength = false; // no Content-Length; the body ends with the connection
        qint64 stallAfter = -1; // >= 0: send headers and that many body bytes, then nothing
        bool stallBeforeResponse = false; // read the request, never answer
        bool dropConnection = false; // read the request, close the connection
        int chunkDelayMs = 0; // > 0: pause this long after each block of body
        qint64 chunkBytes = 0; // > 0: the body goes in blocks of this many bytes, else of 64 KiB
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // as sent: path and query
        QString path; // decoded path without query
        Headers headers; // in the order received
        bool secure = false;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const; // the first of that name, any letter case
    };

    // A TLS identity: the certificate chain to send (leaf first) and the leaf's key.
    struct TlsIdentity
    {
        QList<QSslCertificate> chain;
        QSslKey key;
    };

    enum class Scheme { Http, Https };

    // Listens at once, on `port` or, when it is 0, on one the system picks; isListening() tells whether that
    // worked. Https uses the test PKI's loopback server certificate with its intermediate unless another
    // identity is given.
    explicit TestHttpServer(Scheme scheme = Scheme::Http, const TlsIdentity &identity = TlsIdentity(),
            QObject *parent = nullptr, quint16 port = 0);
    ~TestHttpServer() override;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString scheme() const;
    // Absolute URL of a path on this server, e.g. url("/a.xml").
    QUrl url(const QString &path) const;

    void setResource(const QString &path, const Resource &resource);
    void removeResource(const QString &path);
    // Shorthand for a 200 resource with a body.
    void setBody(const QString &path, const QByteArray &body);

    // Body bytes handed to the sockets so far, all connections together.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    // Client connections open now.
    int openConnections() const { return m_openConnections; }

    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    void clearRequests();

    // The test PKI: root (what a client must trust for the default identity), the loopback server
    // identity, and any certificate/key pair of tests/data/pki by base name.
    static QSslCertificate testRootCertificate();
    // Adds the test root to the process's default TLS configuration, so that HTTPS to the loopback
    // identity verifies.
    static void trustTestRoot();
    static TlsIdentity loopbackIdentity();
    static TlsIdentity pkiIdentity(const QString &baseName);

    // The bytes of a generated body from an offset: byte i is i modulo 251.
    static QByteArray generatedBody(qint64 offset, qint64 length);

    // HTTP date text (RFC 7231, "GMT"), as Last-Modified carries it.
    static QByteArray httpDate(const QDateTime &time);
    static QDateTime parseHttpDate(const QByteArray &text);

private:
    friend class TestHttpServerCore;
    friend class TestHttpServerConnection;

    Scheme m_scheme;
    quint16 m_port = 0;
    QThread *m_thread = nullptr;
    TestHttpServerCore *m_core = nullptr;

    mutable QMutex m_mutex;
    QMap<QString, Resource> m_resources;
    QList<Request> m_requests;
    std::atomic<qint64> m_bodyBytesSent{ 0 };
    std::atomic<int> m_openConnections{ 0 };
};

} // namespace kavlo::test
