/*
 * Tests DownloadManager::get against local TestHttpServer instances. The cases cover bodies and
 * headers, conditional requests and their NotModified mark, HTTP, TLS and scheme failures,
 * credentials, the idle time-out and the overall deadline, file URLs, device write errors,
 * parallel callers, password hiding, how much data Qt buffers, interruption, and redirects.
 * download() runs each call on a worker thread, because a call from the GUI thread is refused.
 * Progress reports arrive on the manager's download thread and are gathered under a mutex. One
 * credentials provider is created before the service starts, and every test shares it. init resets
 * its answers, call count and hook. The final test destroys that provider.
 */
#include "fakecredentialsprovider.h"
#include "foundation/interruptedexception.h"
#include "messagecapture.h"
#include "network/downloadmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

using kavlo::test::FakeCredentialsProvider;
using kavlo::test::runOnWorkerThread;
using kavlo::test::TestHttpServer;
using Headers = DownloadManager::Headers;

namespace {

// One progress callback. It records the calling thread so that tests can check that every report
// came from the manager's download thread.
struct Report
{
    QUuid id;
    QString url;
    DownloadManager::State state;
    double percent;
    QThread *thread;
};

// Collects the progress reports of one download; filled on the download thread.
struct Progress
{
    // The callback appends on the download thread. Tests read the list afterwards, or, as
    // interruptionEndsTheDownload does, while the download may still be running.
    QMutex mutex;
    QList<Report> reports;

    DownloadManager::ProgressCallback callback()
    {
        // The lambda captures this, so the Progress must outlive every download it is passed to.
        return [this](const QUuid &id, const QString &url, DownloadManager::State state, double percent) {
            QMutexLocker lock(&mutex);
            reports.append({ id, url, state, percent, QThread::currentThread() });
        };
    }
};

// Headers of a successful download, and the bytes written to the device, kept even when the
// download fails.
struct Outcome
{
    Result<Headers> result;
    QByteArray body;
};

// A QBuffer over outcome.body receives the data, so whatever was written before a failure stays in
// the outcome.
Outcome download(const QNetworkRequest &request, Progress *progress = nullptr)
{
    Outcome outcome;
    runOnWorkerThread([&] {
        QBuffer buffer(&outcome.body);
        buffer.open(QIODevice::WriteOnly);
        // The overload with a callback is used only when progress is asked for, so tests without a
        // Progress also cover the plain overload.
        outcome.result = progress ? DownloadManager::instance()->get(request, &buffer, progress->callback())
                                  : DownloadManager::instance()->get(request, &buffer);
    });
    return outcome;
}

Outcome download(const QUrl &url, Progress *progress = nullptr)
{
    return download(QNetworkRequest(url), progress);
}

// The mark is the last header, with HeaderNotModified as its name and an empty value. It is given
// for a 304 that answers the caller's own conditional request.
bool hasNotModified(const Headers &headers)
{
    return !headers.isEmpty() && headers.last().first == DownloadManager::HeaderNotModified
            && headers.last().second.isEmpty();
}

// Qt stops taking data once the bound is reached, but its HTTP thread may already have a few socket
// blocks on their way to the reply (more of them on a loaded machine). Without the bound, a slow device
// lets Qt hold tens of megabytes here.
constexpr qint64 kHeldAtMost = 3 * DownloadManager::ReadBufferSize;

// What Qt holds, not yet read, for the transfers of a path. Only on the download thread, where the
// replies live.
qint64 heldByQt(const QString &path)
{
    // Adds up bytesAvailable over every reply of the manager whose URL path matches. A reply of
    // another path, or one already deleted, adds nothing.
    qint64 held = 0;
    const auto replies = DownloadManager::instance()->networkAccessManager()->findChildren<QNetworkReply *>();
    for (const QNetworkReply *reply : replies)
        if (reply->url().path() == path)
            held += reply->bytesAvailable();
    return held;
}

// A device that checks what it receives against the server's generated body, pauses after each
// block when asked to, and notes the most Qt held for the download at any of its writes.
class CheckingSink : public QIODevice
{
public:
    CheckingSink(const QString &path, unsigned long pauseMicroseconds = 0)
        : m_path(path), m_pauseMicroseconds(pauseMicroseconds)
    {
        // Opens itself write-only, so it can be handed to get straight away.
        open(QIODevice::WriteOnly);
    }

    // Atomic, because writeData runs on the download thread while the test thread polls these
    // values.
    std::atomic<qint64> received{ 0 };
    std::atomic<qint64> peakHeld{ 0 };
    std::atomic<bool> intact{ true };

protected:
    // Write-only: any read fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // Sampled before each block is counted. The peak therefore shows the most Qt held at the
        // moment the device was handed data.
        peakHeld = std::max(peakHeld.load(), heldByQt(m_path));
        // Each block is compared with the server's generated body at the current offset. One lost,
        // repeated or reordered byte anywhere sets intact to false for good.
        if (QByteArray::fromRawData(data, length) != TestHttpServer::generatedBody(received, length))
            intact = false;
        received += length;
        // The pause makes the device slower than the network, so without a bound Qt would keep
        // reading ahead.
        if (m_pauseMicroseconds > 0)
            QThread::usleep(m_pauseMicroseconds);
        return length;
    }

private:
    QString m_path;
    unsigned long m_pauseMicroseconds;
};

// Answers like its base, after running a hook on the GUI thread while the download thread waits.
class HoldingCredentialsProvider : public FakeCredentialsProvider
{
public:
    // Runs inside the provider before it answers, while the download thread waits for the answer.
    // Tests use it to stand in for a slow user.
    std::function<void()> whileAsked;

    void onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator) override
    {
        if (whileAsked)
            whileAsked();
        FakeCredentialsProvider::onRequestCredentials(reply, authenticator);
    }
};

// Waits, without running this thread's event loop, until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    // Polls every 5 ms without processing events. A condition that needs this thread's event loop
    // to change would only run into the time limit.
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

    HoldingCredentialsProvider *m_credentials = nullptr;
    // Made without a parent, so cleanupTestCase deletes it.
    TestHttpServer *m_server = nullptr;
    // Holds the local files for fileUrls and is removed with the test object.
    QTemporaryDir m_dir;
    // Records every message from the start of the test case, so passwordNeverShown can scan them.
    std::optional<kavlo::test::MessageCapture> m_messages;

private Q_SLOTS:
    void initTestCase()
    {
        // The capture starts first, so messages logged while the service starts are recorded as
        // well.
        m_messages.emplace();
        QVERIFY(m_dir.isValid());
        // The service binds to the provider that exists when it is created.
        m_credentials = new HoldingCredentialsProvider();
        QVERIFY(DownloadManager::instance());
        m_server = new TestHttpServer();
        QVERIFY(m_server->isListening());

        // The https test relies on the test root being trusted. tlsCertificateErrors uses a
        // certificate that this root does not cover.
        TestHttpServer::trustTestRoot();
    }

    void cleanupTestCase()
    {
        delete m_server;
        m_messages.reset();
    }

    void init()
    {
        // The provider's answers, call count and hook are reset, so each test counts only its own
        // prompts.
        m_server->clearRequests();
        m_credentials->serverAnswers.clear();
        m_credentials->serverCalls = 0;
        m_credentials->whileAsked = nullptr;
    }

    void okWithProgressOnDownloadThread()
    {
        TestHttpServer::Resource r;
        r.body = QByteArray(100000, 'x');
        r.etag = "\"v1\"";
        m_server->setResource("/ok.xml", r);
        Progress progress;
        const Outcome outcome = download(m_server->url("/ok.xml"), &progress);
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        QCOMPARE(outcome.body, r.body);
        QVERIFY(!hasNotModified(outcome.result.value));
        bool etag = false;
        // Header names keep the server's case, so the ETag header is found case-insensitively.
        for (const auto &h : outcome.result.value)
            etag = etag || (h.first.toLower() == "etag" && h.second == "\"v1\"");
        QVERIFY(etag);

        QVERIFY(progress.reports.size() >= 2);
        // First report: Started at 0 percent. Last report: Finished at 100. All reports share one
        // non-null id, and all came from the download thread.
        const Report first = progress.reports.first();
        const Report last = progress.reports.last();
        QCOMPARE(first.state, DownloadManager::State::Started);
        QCOMPARE(first.percent, 0.0);
        QCOMPARE(last.state, DownloadManager::State::Finished);
        QCOMPARE(last.percent, 100.0);
        QCOMPARE(first.url, m_server->url("/ok.xml").toString());
        for (const Report &report : progress.reports) {
            QCOMPARE(report.id, first.id);
            QCOMPARE(report.thread, DownloadManager::instance()->downloadThread());
        }
        QVERIFY(!first.id.isNull());
        if (progress.reports.size() > 2)
            QCOMPARE(progress.reports.at(1).state, DownloadManager::State::Downloading);
    }

    void conditional_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        // Both headers match the resource exactly: the same ETag, and the same date as
        // lastModified. The server therefore answers 304.
        QTest::newRow("If-None-Match") << QByteArray("If-None-Match") << QByteArray("\"abc\"");
        QTest::newRow("If-Modified-Since") << QByteArray(
                "If-Modified-Since") << TestHttpServer::httpDate(QDateTime(QDate(2025, 5, 1), QTime(10, 0), Qt::UTC));
    }

    void conditional()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        TestHttpServer::Resource r;
        r.body = "content";
        r.etag = "\"abc\"";
        r.lastModified = QDateTime(QDate(2025, 5, 1), QTime(10, 0), Qt::UTC);
        // A server's header of the pseudo header's name is dropped, never taken for the mark.
        r.extraHeaders.append({ QByteArray("#NotModified"), QByteArray("1") });
        m_server->setResource("/c.xml", r);

        QNetworkRequest request(m_server->url("/c.xml"));
        request.setRawHeader(header, value);
        Progress progress;
        const Outcome outcome = download(request, &progress);
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        // A 304 to a conditional request is a success with the mark, no body and a Finished
        // report. The caller's header reaches the server unchanged.
        QVERIFY(hasNotModified(outcome.result.value));
        QVERIFY(outcome.body.isEmpty());
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Finished);
        const auto logged = m_server->requests("/c.xml");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().header(header), value);

        // A changed resource is sent in full, without the mark.
        r.etag = "\"def\"";
        r.lastModified = r.lastModified.addDays(1);
        r.body = "new content";
        m_server->setResource("/c.xml", r);
        const Outcome changed = download(request);
        QVERIFY(changed.result.isSuccess());
        for (const auto &header : changed.result.value)
            QVERIFY(header.first != DownloadManager::HeaderNotModified);
        QCOMPARE(changed.body, QByteArray("new content"));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // A 304 the caller did not ask for, and a 204, are errors as well. Rows with "%1" have the
        // requested URL filled in at run time.
        QTest::newRow("304 unasked") << 304 << "(UnknownNetworkError) Not Modified [304]";
        QTest::newRow("204") << 204 << "(UnknownNetworkError) No Content [204]";
        QTest::newRow("404") << 404 << "(ContentNotFoundError) Error transferring %1 - server replied: Not Found";
        QTest::newRow("500") << 500
                             << "(InternalServerError) Error transferring %1 - server replied: Internal Server Error";
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        TestHttpServer::Resource r;
        r.status = status;
        m_server->setResource("/s", r);
        Progress progress;
        const Outcome outcome = download(m_server->url("/s"), &progress);
        QVERIFY(outcome.result.isError());
        if (expected.contains("%1"))
            expected = expected.arg(m_server->url("/s").toString());
        QCOMPARE(outcome.result.devMessage(), expected);
        // Plain HTTP failures carry no user message. The progress ends as Failed, still at 100
        // percent.
        QVERIFY(outcome.result.findUserMessage().isEmpty());
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Failed);
        QCOMPARE(progress.reports.last().percent, 100.0);
    }

    void emptyBody()
    {
        m_server->setBody("/empty", QByteArray());
        const Outcome outcome = download(m_server->url("/empty"));
        QVERIFY(outcome.result.isSuccess());
        // Even an empty body comes with headers, so an empty header list can't stand for a
        // successful empty download.
        QVERIFY(!outcome.result.value.isEmpty());
        QVERIFY(outcome.body.isEmpty());
    }

    void authentication_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("answered") << true;
        QTest::newRow("refused") << false;
    }

    void authentication()
    {
        QFETCH(bool, answer);
        TestHttpServer::Resource r;
        r.body = "protected";
        r.user = "alice";
        r.password = "pa55";
        r.realm = "Portal";
        // A server of its own: the access manager remembers accepted credentials per server.
        TestHttpServer server;
        server.setResource("/auth", r);
        if (answer)
            m_credentials->serverAnswers.insert("127.0.0.1", { "alice", "pa55" });

        const Outcome outcome = download(server.url("/auth"));
        // The provider is asked exactly once, refused or not, and it receives the server's realm.
        QCOMPARE(m_credentials->serverCalls, 1);
        QCOMPARE(m_credentials->realms.last(), QStringLiteral("Portal"));
        if (answer) {
            QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
            QCOMPARE(outcome.body, QByteArray("protected"));
            // The accepted credentials go out as Basic authentication, the base64 of
            // "user:password".
            QCOMPARE(server.requests("/auth").last().header("Authorization"),
                    "Basic " + QByteArray("alice:pa55").toBase64());
        } else {
            QVERIFY(outcome.result.isError());
            QVERIFY2(outcome.result.devMessage().startsWith("(AuthenticationRequiredError) "),
                    qPrintable(outcome.result.devMessage()));
        }
    }

    void https()
    {
        TestHttpServer tls(TestHttpServer::Scheme::Https);
        QVERIFY(tls.isListening());
        tls.setBody("/secure.xml", "over tls");
        const Outcome outcome = download(tls.url("/secure.xml"));
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        QCOMPARE(outcome.body, QByteArray("over tls"));
        // The request log shows that the request really arrived over TLS.
        QVERIFY(tls.requests("/secure.xml").first().secure);
    }

    void tlsCertificateErrors()
    {
        // A self-signed CA certificate that nobody trusts, names another host and is no server's.
        TestHttpServer tls(TestHttpServer::Scheme::Https, TestHttpServer::pkiIdentity("foreign-root"));
        QVERIFY(tls.isListening());
        tls.setBody("/secure.xml", "never read");
        const Outcome outcome = download(tls.url("/secure.xml"));
        QVERIFY(outcome.result.isError());
        const QString text = outcome.result.devMessage();
        QVERIFY2(text.startsWith("(SslHandshakeFailedError) "), qPrintable(text));
        QStringList errors;
        // The expected list repeats the errors in this order, each as "(code) text", joined by ",
        // " and closed in brackets at the end of the developer message.
        for (const auto code :
                { QSslError::HostNameMismatch, QSslError::SelfSignedCertificate, QSslError::InvalidPurpose })
            errors.append(QStringLiteral("(%1) %2").arg(int(code)).arg(QSslError(code).errorString()));
        const QString expectedErrors = errors.join(", ");
        QVERIFY2(text.endsWith(" [" + expectedErrors + "]"), qPrintable(text));
        QVERIFY(outcome.body.isEmpty());
        // The handshake fails before any request is logged, so the server never sees one.
        QVERIFY(tls.requests().isEmpty());
    }

    void idleTimeout_data()
    {
        QTest::addColumn<bool>("beforeHeaders");
        QTest::newRow("no answer") << true;
        QTest::newRow("body stalls") << false;
    }

    void idleTimeout()
    {
        QFETCH(bool, beforeHeaders);
        // The default idle time-out is 30000 ms. Setting 0 afterwards restores that default, as
        // the next check shows.
        QCOMPARE(DownloadManager::idleTimeout(), 30000);
        TestHttpServer::Resource r;
        r.body = QByteArray(50000, 's');
        r.stallBeforeResponse = beforeHeaders;
        // stallAfter 1000 sends the first 1000 bytes and then goes silent. -1, together with
        // stallBeforeResponse, means no answer at all.
        r.stallAfter = beforeHeaders ? -1 : 1000;
        m_server->setResource("/stall", r);
        DownloadManager::setIdleTimeout(1000);
        // The idle time-out of 1000 ms ends the silent transfer with OperationCanceledError.
        const Outcome outcome = download(m_server->url("/stall"));
        DownloadManager::setIdleTimeout(0);
        QCOMPARE(DownloadManager::idleTimeout(), 30000);
        QVERIFY(outcome.result.isError());
        QVERIFY2(outcome.result.devMessage().startsWith("(OperationCanceledError) "),
                qPrintable(outcome.result.devMessage()));
        // The device keeps what arrived before the transfer went quiet.
        QCOMPARE(outcome.body, beforeHeaders ? QByteArray() : r.body.left(1000));
    }

    // An overall deadline ends a download that bytes keep alive, as a time-out, and leaves others alone.
    void deadline_data()
    {
        QTest::addColumn<bool>("trickling");
        QTest::newRow("body trickling past the deadline") << true;
        QTest::newRow("body within the deadline") << false;
    }

    void deadline()
    {
        QFETCH(bool, trickling);
        TestHttpServer::Resource r;
        r.body = QByteArray(5000, 't');
        if (trickling) {
            // One byte every 20 ms makes the 5000-byte body take about 100 s, while bytes keep
            // arriving well inside the idle time-out.
            r.chunkBytes = 1;
            r.chunkDelayMs = 20;
        }
        m_server->setResource("/deadline", r);
        Outcome outcome;
        QElapsedTimer timer;
        timer.start();
        runOnWorkerThread([&] {
            QBuffer buffer(&outcome.body);
            buffer.open(QIODevice::WriteOnly);
            // The overload that takes a std::chrono duration sets an overall deadline of 1000 ms.
            outcome.result = DownloadManager::instance()->get(
                    QNetworkRequest(m_server->url("/deadline")), &buffer, std::chrono::milliseconds(1000));
        });
        const qint64 elapsed = timer.elapsed();
        if (!trickling) {
            QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
            QCOMPARE(outcome.body, r.body);
            return;
        }
        QVERIFY(outcome.result.isError());
        QCOMPARE(outcome.result.devMessage(), QStringLiteral("(TimeoutError) The download did not end within 1 s"));
        // Timer slack is allowed: the deadline must not cut the download short by more than 100
        // ms.
        QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));
        // Hang guard only: the whole body would take minutes.
        QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
        QVERIFY(outcome.body.size() < r.body.size());
    }

    // The time a user takes to answer a credential prompt does not count against the deadline.
    void deadlineWaitsForThePrompt()
    {
        TestHttpServer authServer;
        TestHttpServer::Resource protectedResource;
        protectedResource.body = "protected";
        protectedResource.user = "alice";
        protectedResource.password = "pa55";
        authServer.setResource("/auth", protectedResource);
        // The answer is keyed by the URL's own host, so the lookup matches whatever host the
        // server reports.
        m_credentials->serverAnswers.insert(authServer.url("/auth").host(), { "alice", "pa55" });
        // The 1500 ms prompt is longer than the 1000 ms deadline. The download still succeeds,
        // because the prompt's time is not counted.
        m_credentials->whileAsked = [] { QThread::msleep(1500); };
        Outcome outcome;
        runOnWorkerThread([&] {
            QBuffer buffer(&outcome.body);
            buffer.open(QIODevice::WriteOnly);
            outcome.result = DownloadManager::instance()->get(
                    QNetworkRequest(authServer.url("/auth")), &buffer, std::chrono::milliseconds(1000));
        });
        QCOMPARE(m_credentials->serverCalls, 1);
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        QCOMPARE(outcome.body, QByteArray("protected"));
    }

    void unknownLength()
    {
        TestHttpServer::Resource r;
        r.body = QByteArray(640 * 1024, 'u');
        // The server sends no length, so progress can't be given as a share of the total.
        r.unknownLength = true;
        // Slow enough for the network library to report progress before the end.
        r.chunkDelayMs = 150;
        m_server->setResource("/stream", r);
        Progress progress;
        const Outcome outcome = download(m_server->url("/stream"), &progress);
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        QCOMPARE(outcome.body.size(), r.body.size());
        // While the size is unknown the percentages are negative; the network library's last
        // transfer report, sent once the end is known, may already say 100.
        int negative = 0;
        // The last two reports are left out: the network library's final transfer report and the
        // Finished report may already say 100.
        for (int i = 0; i < progress.reports.size() - 2; ++i) {
            const Report &report = progress.reports.at(i);
            if (report.state == DownloadManager::State::Downloading) {
                QVERIFY2(report.percent < 0.0, qPrintable(QString::number(report.percent)));
                ++negative;
            }
        }
        // At least one negative Downloading report has to show, or the check above proved nothing.
        QVERIFY(negative > 0);
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Finished);
        QCOMPARE(progress.reports.last().percent, 100.0);
    }

    void fileUrls_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("file") << "file";
        // "FILE" reads the same file as "file", so the scheme is matched case-insensitively.
        QTest::newRow("FILE") << "FILE";
    }

    void fileUrls()
    {
        QFETCH(QString, scheme);
        const QString path = m_dir.filePath("local.xml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local content");
        file.close();
        QUrl url = QUrl::fromLocalFile(path);
        url.setScheme(scheme);
        const Outcome outcome = download(url);
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        QCOMPARE(outcome.body, QByteArray("local content"));
        // A file download never carries the NotModified mark.
        QVERIFY(!hasNotModified(outcome.result.value));

        // A missing local file is reported as ContentNotFoundError, just like an HTTP 404.
        const Outcome missing = download(QUrl::fromLocalFile(m_dir.filePath("missing.xml")));
        QVERIFY(missing.result.isError());
        QVERIFY2(missing.result.devMessage().startsWith("(ContentNotFoundError) "),
                qPrintable(missing.result.devMessage()));
    }

    void unknownScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.xml"
                             << "Unknown URL scheme: ftp";
        // The scheme is reported in lower case, so "FTP" gives "ftp". A URL with no scheme gives
        // an empty name after the colon.
        QTest::newRow("upper-case FTP") << "FTP://127.0.0.1/a.xml"
                                        << "Unknown URL scheme: ftp";
        QTest::newRow("launcher scheme") << "orvena-kavlo2s://127.0.0.1/a.xml"
                                         << "Unknown URL scheme: orvena-kavlo2s";
        QTest::newRow("no scheme") << "a.xml"
                                   << "Unknown URL scheme: ";
    }

    void unknownScheme()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        Progress progress;
        const Outcome outcome = download(QUrl(url), &progress);
        QVERIFY(outcome.result.isError());
        QCOMPARE(outcome.result.devMessage(), expected);
        // Unknown schemes are refused before the download starts, so the callback never runs.
        QVERIFY(progress.reports.isEmpty());
    }

    void writeFailure()
    {
        m_server->setBody("/big", QByteArray(200000, 'w'));
        Outcome outcome;
        Progress progress;
        runOnWorkerThread([&] {
            // Every write to /dev/full fails for lack of space. Unbuffered makes that failure show
            // at the device's write rather than at close.
            QFile full(QStringLiteral("/dev/full"));
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            outcome.result = DownloadManager::instance()->get(m_server->url("/big"), &full, progress.callback());
        });
        QVERIFY(outcome.result.isError());
        // Unlike an HTTP failure, a write failure names the device in the developer message and
        // also carries a user message.
        QVERIFY2(outcome.result.devMessage().contains("/dev/full"), qPrintable(outcome.result.devMessage()));
        QVERIFY(!outcome.result.findUserMessage().isEmpty());
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Failed);
        QCOMPARE(progress.reports.last().percent, 100.0);
    }

    void twoThreadsAtOnce()
    {
        TestHttpServer::Resource slow;
        // An 8 MiB body keeps the first download running while the second thread makes its two
        // calls.
        slow.body = QByteArray(8 * 1024 * 1024, 'a');
        m_server->setResource("/a", slow);
        m_server->setBody("/b", "small b");
        Outcome a;
        Outcome b;
        // Plain QThreads rather than runOnWorkerThread, so both calls are under way at the same
        // time, each on its own thread.
        QThread *ta = QThread::create([&] {
            QBuffer buffer(&a.body);
            buffer.open(QIODevice::WriteOnly);
            a.result = DownloadManager::instance()->get(m_server->url("/a"), &buffer);
        });
        QThread *tb = QThread::create([&] {
            QBuffer buffer(&b.body);
            buffer.open(QIODevice::WriteOnly);
            b.result = DownloadManager::instance()->get(m_server->url("/missing"), &buffer);
            // The bytes of the failed call are dropped, and the QBuffer is moved back to 0, so the
            // second call's body starts at the front.
            b.body.clear();
            buffer.seek(0);
            b.result = DownloadManager::instance()->get(m_server->url("/b"), &buffer);
        });
        ta->start();
        tb->start();
        // QTRY_ keeps the test thread's event loop running while it waits, for up to 120 s.
        QTRY_VERIFY_WITH_TIMEOUT(ta->isFinished() && tb->isFinished(), 120000);
        delete ta;
        delete tb;
        QVERIFY(a.result.isSuccess());
        QVERIFY(b.result.isSuccess());
        QCOMPARE(a.body, slow.body);
        QCOMPARE(b.body, QByteArray("small b"));
    }

    void passwordNeverShown()
    {
        m_messages->clear();
        TestHttpServer::Resource r;
        r.body = "protected";
        r.user = "alice";
        // The server wants another password, so the password in the URL is refused, and the prompt
        // is refused too because init cleared the answers.
        r.password = "other";
        m_server->setResource("/auth", r);
        QUrl url = m_server->url("/auth");
        url.setUserName("alice");
        url.setPassword("secret");
        QUrl missing = url;
        // The same URL with a path that does not exist. Its 404 message has to show the user but
        // not the password.
        missing.setPath("/nothing-here");

        for (const QUrl &u : { url, missing }) {
            Progress progress;
            const Outcome outcome = download(u, &progress);
            QVERIFY(outcome.result.isError());
            QVERIFY2(!outcome.result.trace().contains("secret"), qPrintable(outcome.result.trace()));
            if (u == missing)
                QVERIFY2(outcome.result.trace().contains("alice@127.0.0.1"), qPrintable(outcome.result.trace()));
            QVERIFY(!progress.reports.isEmpty());
            for (const Report &report : progress.reports)
                QVERIFY2(!report.url.contains("secret"), qPrintable(report.url));
        }
        // The URL's own credentials were tried first, the window was asked after they failed.
        QVERIFY(m_server->requests("/auth").last().header("Authorization").startsWith("Basic "));
        // The log captured since initTestCase must not contain the password either.
        for (const QString &message : m_messages->messages())
            QVERIFY2(!message.contains("secret"), qPrintable(message));
    }

    // A device slower than the network: Qt holds no more of the body than the bound, however large it is.
    void readBufferBoundWithSlowDevice()
    {
        TestHttpServer::Resource r;
        // 24 MiB of generated data with a pause of 100 µs after each block.
        r.generatedLength = 24LL * 1024 * 1024;
        m_server->setResource("/large", r);
        CheckingSink sink("/large", 100);
        Result<Headers> result;
        runOnWorkerThread([&] { result = DownloadManager::instance()->get(m_server->url("/large"), &sink); });
        QVERIFY2(result.isSuccess(), qPrintable(result.trace()));
        QCOMPARE(sink.received.load(), r.generatedLength);
        QVERIFY(sink.intact);
        // A peak above zero shows that the sampling did catch data held by Qt, so the bound check
        // below is not met by default.
        QVERIFY(sink.peakHeld > 0);
        QVERIFY2(sink.peakHeld <= kHeldAtMost, qPrintable(QString::number(sink.peakHeld)));
    }

    // A credential prompt holds the download thread: the transfers under way meanwhile pile up no more
    // than the bound either.
    void readBufferBoundWhileAPromptHoldsTheThread()
    {
        TestHttpServer::Resource r;
        r.generatedLength = 64LL * 1024 * 1024;
        m_server->setResource("/during-prompt", r);
        TestHttpServer authServer;
        TestHttpServer::Resource protectedResource;
        protectedResource.body = "protected";
        protectedResource.user = "alice";
        protectedResource.password = "pa55";
        authServer.setResource("/auth", protectedResource);

        CheckingSink sink("/during-prompt");
        // While the user is asked, the server goes on sending as long as the client reads: give it
        // ample time to send far more than the bound.
        const qint64 sentBefore = m_server->bodyBytesSent();
        m_credentials->whileAsked
                = [&] { waitFor([&] { return m_server->bodyBytesSent() - sentBefore > 24LL * 1024 * 1024; }, 1000); };
        Result<Headers> large;
        std::unique_ptr<QThread> thread(QThread::create(
                [&] { large = DownloadManager::instance()->get(m_server->url("/during-prompt"), &sink); }));
        thread->start();
        // The prompt begins only once the large download has delivered bytes, so it is already
        // under way while the thread is held.
        QTRY_VERIFY_WITH_TIMEOUT(sink.received > 0, 60000);
        const Outcome prompted = download(authServer.url("/auth"));
        QVERIFY(thread->wait(120000));
        QCOMPARE(m_credentials->serverCalls, 1);
        // No answer is stored for this server, so the prompted download fails. The large download
        // still completes and stays intact within the bound.
        QVERIFY(prompted.result.isError());
        QVERIFY2(large.isSuccess(), qPrintable(large.trace()));
        QCOMPARE(sink.received.load(), r.generatedLength);
        QVERIFY(sink.intact);
        QVERIFY2(sink.peakHeld <= kHeldAtMost, qPrintable(QString::number(sink.peakHeld)));
    }

    // An interruption request of the calling thread ends its download at once, whatever the transfer
    // is doing; nothing reaches the device or the callback afterwards and the transfer is aborted.
    void interruptionEndsTheDownload_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("body trickling") << "trickling";
        QTest::newRow("no answer yet") << "silent";
        QTest::newRow("asked before the call") << "before";
    }

    void interruptionEndsTheDownload()
    {
        QFETCH(QString, when);
        // A server of its own, to watch its connections.
        TestHttpServer server;
        TestHttpServer::Resource r;
        if (when == QLatin1String("silent")) {
            r.stallBeforeResponse = true;
        } else {
            // A gigabyte that would take many minutes and never goes quiet long enough to time out.
            r.generatedLength = 1024LL * 1024 * 1024;
            r.chunkDelayMs = 20;
        }
        server.setResource("/gigabyte", r);

        CheckingSink sink("/gigabyte");
        Progress progress;
        Result<Headers> result;
        std::atomic<qint64> returnedAt{ -1 };
        qint64 receivedAtReturn = -1;
        qsizetype reportsAtReturn = -1;
        bool checkThrew = false;
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> requestedAt{ 0 };
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // Here the flag is set before get is called, so get has to see it at once. The server
            // and the callback are then expected to see nothing.
            if (when == QLatin1String("before")) {
                requestedAt = clock.elapsed();
                QThread::currentThread()->requestInterruption();
            }
            result = DownloadManager::instance()->get(server.url("/gigabyte"), &sink, progress.callback());
            // The time, bytes and report count are taken at the moment get returns. They are
            // compared with later values to show that nothing more arrived afterwards.
            returnedAt = clock.elapsed();
            receivedAtReturn = sink.received;
            {
                QMutexLocker lock(&progress.mutex);
                reportsAtReturn = progress.reports.size();
            }
            // checkInterruption still throws after get returns, so get leaves the thread's
            // interruption request in place.
            try {
                checkInterruption();
            } catch (const InterruptedException &) {
                checkThrew = true;
            }
        }));
        thread->start();
        if (when != QLatin1String("before")) {
            // Trickling waits for the first bytes, silent waits for the logged request, so the
            // interruption arrives while the transfer is really under way.
            if (when == QLatin1String("trickling"))
                QVERIFY(waitFor([&] { return sink.received > 0; }, 60000));
            else
                QVERIFY(waitFor([&] { return !server.requests("/gigabyte").isEmpty(); }, 60000));
            requestedAt = clock.elapsed();
            thread->requestInterruption();
        }
        QVERIFY(thread->wait(60000));

        QVERIFY(result.isError());
        QCOMPARE(result.devMessage(), QStringLiteral("Download interrupted"));
        QVERIFY(result.value.isEmpty());
        QVERIFY(checkThrew);
        // get must return within 1 s of the request, whatever state the transfer is in.
        QVERIFY2(returnedAt - requestedAt < 1000, qPrintable(QString::number(returnedAt - requestedAt)));
        if (r.generatedLength > 0)
            QVERIFY(receivedAtReturn < r.generatedLength);

        // The transfer is aborted, and the device and the callback hear nothing more of it.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 60000);
        QTest::qWait(200);
        QCOMPARE(sink.received.load(), receivedAtReturn);
        QCOMPARE(progress.reports.size(), reportsAtReturn);
        if (when == QLatin1String("before")) {
            QVERIFY(server.requests().isEmpty());
            QVERIFY(progress.reports.isEmpty());
        }

        // The download thread serves the next caller as ever.
        server.setBody("/after", "after");
        const Outcome after = download(server.url("/after"));
        QVERIFY2(after.result.isSuccess(), qPrintable(after.result.trace()));
        QCOMPARE(after.body, QByteArray("after"));
    }

    // Redirect rules. Resources below: A and B are http servers, S is https. In the asked URL, the
    // failure and the landing, {A}, {B} and {S} stand for the servers' base URLs.
    void redirects_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QByteArray>("authorization"); // sent by the caller; empty: none
        QTest::addColumn<QByteArray>("body"); // expected on success
        QTest::addColumn<QString>("failure"); // expected developer message; empty: success
        QTest::addColumn<QString>("landing"); // request that must (not) carry credentials
        QTest::addColumn<QByteArray>("landingAuthorization");

        QTest::newRow("relative hop") << "{A}/rel" << QByteArray() << QByteArray("landed on A") << QString()
                                      << "{A}/landing" << QByteArray();
        QTest::newRow("same origin keeps the caller's credentials")
                << "{A}/same" << QByteArray("Bearer t0ken") << QByteArray("landed on A") << QString() << "{A}/landing"
                << QByteArray("Bearer t0ken");
        QTest::newRow("cross-origin hop without the caller's credentials")
                << "{A}/cross" << QByteArray("Bearer t0ken") << QByteArray("landed on B") << QString() << "{B}/landing"
                << QByteArray();
        QTest::newRow("cross-origin hop without the URL's credentials")
                << "{alice:secret@A}/auth-cross" << QByteArray() << QByteArray("landed on B") << QString()
                << "{B}/landing" << QByteArray();
        QTest::newRow("http to https") << "{A}/up" << QByteArray() << QByteArray("landed on S") << QString()
                                       << "{S}/landing" << QByteArray();
        QTest::newRow("https to http refused") << "{S}/down" << QByteArray() << QByteArray()
                                               << "(InsecureRedirectError) Redirect from {S}/down to "
                                                  "{A}/landing refused: it leaves https [302]"
                                               << QString() << QByteArray();
        QTest::newRow("loop") << "{alice:secret@A}/loop" << QByteArray() << QByteArray()
                              << "(TooManyRedirectsError) More than 10 redirects, the last from {alice@A}/loop to "
                                 "{alice@A}/loop [302]"
                              << QString() << QByteArray();
        QTest::newRow("file URL refused") << "{A}/file" << QByteArray() << QByteArray()
                                          << "(ProtocolUnknownError) Redirect from {A}/file to file:///etc/hostname "
                                             "refused: only http and https are followed [302]"
                                          << QString() << QByteArray();
        QTest::newRow("password of a hop never shown")
                << "{A}/password" << QByteArray() << QByteArray()
                << "(ContentNotFoundError) Error transferring {bob@S}/missing - server replied: Not Found" << QString()
                << QByteArray();
    }

    void redirects()
    {
        QFETCH(QString, asked);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(QString, landing);
        QFETCH(QByteArray, landingAuthorization);

        TestHttpServer a;
        TestHttpServer b;
        TestHttpServer s(TestHttpServer::Scheme::Https);
        // The server's root URL as text, with optional user info, for example a base URL carrying
        // user and password for the "{alice:secret@A}" placeholder.
        const auto base = [](const TestHttpServer &server, const QString &userInfo = QString()) {
            QUrl url = server.url(QString());
            url.setUserInfo(userInfo);
            return url.toString();
        };
        const auto expand = [&](QString text) {
            return text.replace("{alice:secret@A}", base(a, "alice:secret"))
                    .replace("{alice@A}", base(a, "alice"))
                    .replace("{bob@S}", base(s, "bob"))
                    .replace("{A}", base(a))
                    .replace("{B}", base(b))
                    .replace("{S}", base(s));
        };
        const auto redirect = [](int status, const QString &location) {
            TestHttpServer::Resource r;
            r.status = status;
            r.location = location.toUtf8();
            // Every redirect answer carries "moved" as its body, so the test can show that no
            // redirect body reaches the device.
            r.body = "moved"; // never the download's body
            return r;
        };
        // A relative Location ("landing") is resolved against "/rel", so it lands on A's
        // "/landing".
        a.setResource("/rel", redirect(302, "landing"));
        a.setResource("/same", redirect(301, expand("{A}/landing")));
        a.setResource("/cross", redirect(303, expand("{B}/landing")));
        // This resource needs Basic authentication from the URL's own credentials. Once
        // authenticated, it answers 307 towards B.
        TestHttpServer::Resource authCross = redirect(307, expand("{B}/landing"));
        authCross.user = "alice";
        authCross.password = "secret";
        a.setResource("/auth-cross", authCross);
        a.setResource("/up", redirect(308, expand("{S}/landing")));
        // A redirect back to itself. The loop row expects MaxRedirects + 1 requests before the
        // error.
        a.setResource("/loop", redirect(302, "/loop"));
        a.setResource("/file", redirect(302, "file:///etc/hostname"));
        // The hop carries a second password into the URL of a resource S does not have, so the 404
        // message must show the user only.
        a.setResource("/password", redirect(302, base(s, "bob:hunter2") + "/missing"));
        s.setResource("/down", redirect(302, expand("{A}/landing")));
        a.setBody("/landing", "landed on A");
        b.setBody("/landing", "landed on B");
        s.setBody("/landing", "landed on S");

        const QUrl askedUrl(expand(asked));
        QNetworkRequest request(askedUrl);
        // An empty column means the caller sets no Authorization header at all.
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        Progress progress;
        const Outcome outcome = download(request, &progress);

        if (failure.isEmpty()) {
            QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
            QCOMPARE(outcome.body, body);
        } else {
            QVERIFY(outcome.result.isError());
            QCOMPARE(outcome.result.devMessage(), expand(failure));
        }
        // The body of a redirect answer never reaches the device.
        QVERIFY(!outcome.body.contains("moved"));
        for (const QString &password : { QStringLiteral("secret"), QStringLiteral("hunter2") }) {
            QVERIFY2(!outcome.result.trace().contains(password), qPrintable(outcome.result.trace()));
            for (const Report &report : progress.reports)
                QVERIFY2(!report.url.contains(password), qPrintable(report.url));
        }
        // Every report names the URL asked for, as one download.
        QVERIFY(!progress.reports.isEmpty());
        for (const Report &report : progress.reports) {
            // Every report shows the asked URL without its password, never a hop's URL, and all
            // reports share one id.
            QCOMPARE(report.url, askedUrl.toString(QUrl::RemovePassword));
            QCOMPARE(report.id, progress.reports.first().id);
        }
        QCOMPARE(progress.reports.first().state, DownloadManager::State::Started);
        QCOMPARE(progress.reports.last().state,
                failure.isEmpty() ? DownloadManager::State::Finished : DownloadManager::State::Failed);

        if (!landing.isEmpty()) {
            const QUrl landingUrl(expand(landing));
            // The landing server is picked by port: A, then B, and S otherwise.
            TestHttpServer *server = landingUrl.port() == a.port() ? &a : landingUrl.port() == b.port() ? &b : &s;
            const auto requests = server->requests(landingUrl.path());
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().header("Authorization"), landingAuthorization);
            // hasHeader is checked as well, because header() also gives an empty value when the
            // header is absent.
            QCOMPARE(requests.first().hasHeader("Authorization"), !landingAuthorization.isEmpty());
        }
        if (asked.endsWith("/loop"))
            QCOMPARE(a.requests("/loop").size(), DownloadManager::MaxRedirects + 1);
        if (asked.endsWith("/auth-cross"))
            QVERIFY(a.requests("/auth-cross").last().header("Authorization").startsWith("Basic "));
        // The downgrade is refused before any request reaches A.
        if (asked.endsWith("/down"))
            QVERIFY(a.requests().isEmpty());
    }

    void guiThreadFailsAtOnce()
    {
        m_server->setBody("/gui", "x");
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        Progress progress;
        // Called directly on the test's own thread, which is the GUI thread. The call is refused
        // at once.
        const auto result = DownloadManager::instance()->get(m_server->url("/gui"), &buffer, progress.callback());
        QVERIFY(result.isError());
        QVERIFY(result.devMessage().contains("GUI thread"));
        QVERIFY(progress.reports.isEmpty());
        // The 200 ms wait gives a request that went out anyway time to show in the server log.
        QTest::qWait(200);
        QVERIFY(m_server->requests("/gui").isEmpty());
    }

    // Last: ends the binding for the rest of the process.
    void destroyedProviderEndsBinding()
    {
        TestHttpServer::Resource r;
        r.body = "protected";
        r.user = "bob";
        r.password = "pw";
        m_server->setResource("/auth2", r);
        // The provider bound when the service started is gone.
        delete m_credentials;
        m_credentials = nullptr;
        // Another provider made now is not bound: the binding was made when the service started.
        FakeCredentialsProvider late;
        late.serverAnswers.insert("127.0.0.1", { "bob", "pw" });
        const Outcome outcome = download(m_server->url("/auth2"));
        QVERIFY(outcome.result.isError());
        QVERIFY(outcome.result.devMessage().startsWith("(AuthenticationRequiredError) "));
        // The new provider is never asked, so the missing answer is not replaced.
        QCOMPARE(late.serverCalls, 0);
        // A fresh object keeps m_credentials non-null for init, even though the service does not
        // use it.
        m_credentials = new HoldingCredentialsProvider();
    }
};

KAVLO_TEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
