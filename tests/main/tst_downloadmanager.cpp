/*
 * Tests the DownloadManager singleton's get() against local test HTTP servers, local files and bad
 * URLs. Each test sets up a resource on a TestHttpServer and runs get() on a worker thread through
 * download(). It then checks the returned header list, the bytes written to the device, the
 * error's developer message and the progress reports collected by Progress. initTestCase creates
 * the FakeCredentialsProvider before first touching DownloadManager::instance(), and init() resets
 * the server log and the provider's answers between tests. QtTest runs slots in declaration order,
 * so destroyedProviderEndsBinding, which deletes that provider, comes last.
 */
#include "downloadmanager.h"
#include "fakecredentialsprovider.h"
#include "messagecapture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QBuffer>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

using kavlo::test::FakeCredentialsProvider;
using kavlo::test::runOnWorkerThread;
using kavlo::test::TestHttpServer;
using Headers = DownloadManager::Headers;

namespace {

// One call of the progress callback, plus the thread it ran on, so tests can check that every
// report comes from the manager's download thread.
struct Report
{
    QUuid id;
    QString url;
    DownloadManager::State state;
    double percent;
    // QThread::currentThread() at the time of the call, compared with downloadThread() in
    // okWithProgressOnDownloadThread.
    QThread *thread;
};

// Collects the progress reports of one download; filled on the download thread.
struct Progress
{
    // Serializes appends made by the callback on the download thread; the tests read reports only
    // after get() has returned.
    QMutex mutex;
    QList<Report> reports;

    // The lambda captures this, so the Progress must outlive the download it is passed to; each
    // call appends exactly one Report.
    DownloadManager::ProgressCallback callback()
    {
        return [this](const QUuid &id, const QString &url, DownloadManager::State state, double percent) {
            QMutexLocker lock(&mutex);
            reports.append({ id, url, state, percent, QThread::currentThread() });
        };
    }
};

// What one get() call produced: the Result, which holds the header list on success, and every byte
// the buffer received, even when the result is an error.
struct Outcome
{
    Result<Headers> result;
    QByteArray body;
};

// get() is run through runOnWorkerThread because on the GUI thread it fails at once (see
// guiThreadFailsAtOnce). Without a Progress the two-argument get() is used, so no callback is
// installed at all.
Outcome download(const QNetworkRequest &request, Progress *progress = nullptr)
{
    Outcome outcome;
    runOnWorkerThread([&] {
        // The buffer writes straight into outcome.body, so the body is still available after the
        // lambda returns and the buffer is destroyed.
        QBuffer buffer(&outcome.body);
        buffer.open(QIODevice::WriteOnly);
        outcome.result = progress ? DownloadManager::instance()->get(request, &buffer, progress->callback())
                                  : DownloadManager::instance()->get(request, &buffer);
    });
    return outcome;
}

// Wraps a plain URL in a default QNetworkRequest; tests that need extra request headers build the
// request themselves.
Outcome download(const QUrl &url, Progress *progress = nullptr)
{
    return download(QNetworkRequest(url), progress);
}

// True only when the last header pair is the HeaderNotModified pseudo header with an empty value.
// For example, a list ending in (HeaderNotModified, "") gives true, while an empty list or a list
// ending in an ETag gives false.
bool hasNotModified(const Headers &headers)
{
    return !headers.isEmpty() && headers.last().first == DownloadManager::HeaderNotModified
            && headers.last().second.isEmpty();
}

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

    FakeCredentialsProvider *m_credentials = nullptr;
    TestHttpServer *m_server = nullptr;
    QTemporaryDir m_dir;
    std::optional<kavlo::test::MessageCapture> m_messages;

private Q_SLOTS:
    void initTestCase()
    {
        // Capture starts before anything else, so every message logged during the run can be
        // searched in passwordNeverShown.
        m_messages.emplace();
        QVERIFY(m_dir.isValid());
        // The service binds to the provider that exists when it is created.
        m_credentials = new FakeCredentialsProvider();
        QVERIFY(DownloadManager::instance());
        m_server = new TestHttpServer();
        QVERIFY(m_server->isListening());

        // https() expects a successful handshake with the default server identity, while
        // tlsCertificateErrors uses a foreign identity that must still be rejected.
        TestHttpServer::trustTestRoot();
    }

    void cleanupTestCase()
    {
        // The server is deleted while messages are still captured; m_messages is reset only
        // afterwards.
        delete m_server;
        m_messages.reset();
    }

    // Runs before every test function and every data row, so counts such as logged.size() == 1 and
    // serverCalls == 1 see only the current row's traffic.
    void init()
    {
        m_server->clearRequests();
        m_credentials->serverAnswers.clear();
        m_credentials->serverCalls = 0;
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
        // Header names are compared in lower case so that the check does not depend on how the
        // name is spelled in the returned list.
        for (const auto &h : outcome.result.value)
            etag = etag || (h.first.toLower() == "etag" && h.second == "\"v1\"");
        QVERIFY(etag);

        QVERIFY(progress.reports.size() >= 2);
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
        // A fast transfer may report only Started and Finished, so the Downloading state is
        // checked only when a middle report exists.
        if (progress.reports.size() > 2)
            QCOMPARE(progress.reports.at(1).state, DownloadManager::State::Downloading);
    }

    // Each row sends one conditional header that matches the resource: the same ETag, or the same
    // UTC time as lastModified. Either way the server should answer 304.
    void conditional_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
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
        // A 304 to a conditional request counts as success: the header list ends with the mark,
        // nothing is written, and progress still ends as Finished.
        QVERIFY(hasNotModified(outcome.result.value));
        QVERIFY(outcome.body.isEmpty());
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Finished);
        const auto logged = m_server->requests("/c.xml");
        // The request reached the server exactly once, carrying the caller's conditional header
        // unchanged.
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().header(header), value);

        // A changed resource is sent in full, without the mark.
        r.etag = "\"def\"";
        // Moving the date a day later makes the If-Modified-Since row stale as well, just as the
        // new ETag does for the If-None-Match row, so both rows now get a full 200.
        r.lastModified = r.lastModified.addDays(1);
        r.body = "new content";
        m_server->setResource("/c.xml", r);
        const Outcome changed = download(request);
        QVERIFY(changed.result.isSuccess());
        for (const auto &header : changed.result.value)
            QVERIFY(header.first != DownloadManager::HeaderNotModified);
        QCOMPARE(changed.body, QByteArray("new content"));
    }

    // A 304 that no conditional header asked for and a 204 both fail as UnknownNetworkError with
    // the status text and code. 404 and 500 carry the network library's message, with the URL
    // filled into %1.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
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
        // Server-side failures leave no user message, unlike the device failure in writeFailure.
        QVERIFY(outcome.result.findUserMessage().isEmpty());
        // Failures still finish the progress at 100 percent, with the state Failed.
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Failed);
        QCOMPARE(progress.reports.last().percent, 100.0);
    }

    // An empty 200 body is a success that still returns the server's headers, unlike the 204 row
    // in failures, which is an error.
    void emptyBody()
    {
        m_server->setBody("/empty", QByteArray());
        const Outcome outcome = download(m_server->url("/empty"));
        QVERIFY(outcome.result.isSuccess());
        QVERIFY(!outcome.result.value.isEmpty());
        QVERIFY(outcome.body.isEmpty());
    }

    void authentication_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("answered") << true;
        QTest::newRow("refused") << false;
    }

    // The provider is asked exactly once and receives the server's realm. The answered row must
    // then send Basic credentials, and the refused row must fail with AuthenticationRequiredError.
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
        // Only the answered row registers credentials for the server's host, so the refused row
        // gets no answer from the provider.
        if (answer)
            m_credentials->serverAnswers.insert("127.0.0.1", { "alice", "pa55" });

        const Outcome outcome = download(server.url("/auth"));
        QCOMPARE(m_credentials->serverCalls, 1);
        QCOMPARE(m_credentials->realms.last(), QStringLiteral("Portal"));
        if (answer) {
            QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
            QCOMPARE(outcome.body, QByteArray("protected"));
            // The header is "Basic " followed by base64 of "user:password", as HTTP Basic
            // authentication defines it.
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
        // The secure flag in the server's request log confirms that the request really travelled
        // over TLS.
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
        // The expected text lists these three errors in this order, each written as "(code)
        // description" and joined with ", ", all inside brackets at the end of the message.
        for (const auto code :
                { QSslError::HostNameMismatch, QSslError::SelfSignedCertificate, QSslError::InvalidPurpose })
            errors.append(QStringLiteral("(%1) %2").arg(int(code)).arg(QSslError(code).errorString()));
        const QString expectedErrors = errors.join(", ");
        QVERIFY2(text.endsWith(" [" + expectedErrors + "]"), qPrintable(text));
        QVERIFY(outcome.body.isEmpty());
        // The handshake fails before any HTTP request is sent, so the server logs nothing.
        QVERIFY(tls.requests().isEmpty());
    }

    void idleTimeout_data()
    {
        QTest::addColumn<bool>("beforeHeaders");
        QTest::newRow("no answer") << true;
        QTest::newRow("body stalls") << false;
    }

    // The default idle time-out is 30000 ms, and setIdleTimeout(0) restores it. The reset happens
    // before any check of the outcome, so a failing check cannot leave the 1000 ms time-out in
    // place for later tests.
    void idleTimeout()
    {
        QFETCH(bool, beforeHeaders);
        QCOMPARE(DownloadManager::idleTimeout(), 30000);
        TestHttpServer::Resource r;
        r.body = QByteArray(50000, 's');
        r.stallBeforeResponse = beforeHeaders;
        // Only the body-stall row lets part of the body through, which matches the upper bound
        // checked on the body size below.
        r.stallAfter = beforeHeaders ? -1 : 1000;
        m_server->setResource("/stall", r);
        DownloadManager::setIdleTimeout(1000);
        const Outcome outcome = download(m_server->url("/stall"));
        DownloadManager::setIdleTimeout(0);
        QCOMPARE(DownloadManager::idleTimeout(), 30000);
        QVERIFY(outcome.result.isError());
        QVERIFY2(outcome.result.devMessage().startsWith("(OperationCanceledError) "),
                qPrintable(outcome.result.devMessage()));
        // The device keeps what arrived before the transfer went quiet (all of it, unless the machine
        // was too busy to deliver it within the shortened time-out).
        QVERIFY(outcome.body.size() <= (beforeHeaders ? 0 : 1000));
    }

    // 640 KiB sent without a known length and in delayed chunks, so that Downloading reports
    // arrive while the size is still unknown.
    void unknownLength()
    {
        TestHttpServer::Resource r;
        r.body = QByteArray(640 * 1024, 'u');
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
        // The last two reports are skipped: the network library's final transfer report may
        // already say 100, and the Finished report is always expected at 100.
        for (int i = 0; i < progress.reports.size() - 2; ++i) {
            const Report &report = progress.reports.at(i);
            if (report.state == DownloadManager::State::Downloading) {
                QVERIFY2(report.percent < 0.0, qPrintable(QString::number(report.percent)));
                ++negative;
            }
        }
        // At least one negative report is required, so the test cannot pass merely because no
        // Downloading report arrived.
        QVERIFY(negative > 0);
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Finished);
        QCOMPARE(progress.reports.last().percent, 100.0);
    }

    void fileUrls_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("file") << "file";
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
        // The upper-case row checks that the file scheme is accepted whatever its case.
        url.setScheme(scheme);
        const Outcome outcome = download(url);
        QVERIFY2(outcome.result.isSuccess(), qPrintable(outcome.result.trace()));
        QCOMPARE(outcome.body, QByteArray("local content"));
        // A local file never carries the not-modified mark.
        QVERIFY(!hasNotModified(outcome.result.value));

        const Outcome missing = download(QUrl::fromLocalFile(m_dir.filePath("missing.xml")));
        QVERIFY(missing.result.isError());
        QVERIFY2(missing.result.devMessage().startsWith("(ContentNotFoundError) "),
                qPrintable(missing.result.devMessage()));
    }

    // The message shows the scheme in lower case, so FTP is reported as ftp. A relative URL has an
    // empty scheme, which leaves nothing after the colon.
    void unknownScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.xml"
                             << "Unknown URL scheme: ftp";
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
        // Unknown schemes are rejected before the download starts, so not even a Started report is
        // sent.
        QVERIFY(progress.reports.isEmpty());
    }

    // On Linux, writes to /dev/full fail because the device is full. Unbuffered mode makes the
    // failure show up at the write itself rather than at a later flush.
    void writeFailure()
    {
        m_server->setBody("/big", QByteArray(200000, 'w'));
        Outcome outcome;
        Progress progress;
        runOnWorkerThread([&] {
            QFile full(QStringLiteral("/dev/full"));
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            outcome.result = DownloadManager::instance()->get(m_server->url("/big"), &full, progress.callback());
        });
        QVERIFY(outcome.result.isError());
        // The device's path appears in the developer message, and unlike server failures a user
        // message is also set.
        QVERIFY2(outcome.result.devMessage().contains("/dev/full"), qPrintable(outcome.result.devMessage()));
        QVERIFY(!outcome.result.findUserMessage().isEmpty());
        QCOMPARE(progress.reports.last().state, DownloadManager::State::Failed);
        QCOMPARE(progress.reports.last().percent, 100.0);
    }

    // Two plain QThreads call get() at the same time. The 8 MiB body keeps the first download
    // running while the second thread first fails on a missing path and then reuses the same
    // buffer for a small download.
    void twoThreadsAtOnce()
    {
        TestHttpServer::Resource slow;
        slow.body = QByteArray(8 * 1024 * 1024, 'a');
        m_server->setResource("/a", slow);
        m_server->setBody("/b", "small b");
        Outcome a;
        Outcome b;
        QThread *ta = QThread::create([&] {
            QBuffer buffer(&a.body);
            buffer.open(QIODevice::WriteOnly);
            a.result = DownloadManager::instance()->get(m_server->url("/a"), &buffer);
        });
        QThread *tb = QThread::create([&] {
            QBuffer buffer(&b.body);
            buffer.open(QIODevice::WriteOnly);
            b.result = DownloadManager::instance()->get(m_server->url("/missing"), &buffer);
            // Clearing the array and seeking back to 0 leaves the second download writing from the
            // start of an empty body, so nothing from the failed 404 attempt remains.
            b.body.clear();
            buffer.seek(0);
            b.result = DownloadManager::instance()->get(m_server->url("/b"), &buffer);
        });
        ta->start();
        tb->start();
        // Both threads must be finished before they are deleted; the wait is limited to 120 s.
        QTRY_VERIFY_WITH_TIMEOUT(ta->isFinished() && tb->isFinished(), 120000);
        delete ta;
        delete tb;
        QVERIFY(a.result.isSuccess());
        QVERIFY(b.result.isSuccess());
        QCOMPARE(a.body, slow.body);
        QCOMPARE(b.body, QByteArray("small b"));
    }

    // The URL carries a user name and a password that differs from the server's, so both the
    // protected path and the missing path fail. The password must appear in no trace, progress URL
    // or captured message, while the 404 trace keeps the user name in front of the host.
    void passwordNeverShown()
    {
        m_messages->clear();
        TestHttpServer::Resource r;
        r.body = "protected";
        r.user = "alice";
        r.password = "other";
        m_server->setResource("/auth", r);
        QUrl url = m_server->url("/auth");
        url.setUserName("alice");
        url.setPassword("secret");
        QUrl missing = url;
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
        for (const QString &message : m_messages->messages())
            QVERIFY2(!message.contains("secret"), qPrintable(message));
    }

    void guiThreadFailsAtOnce()
    {
        m_server->setBody("/gui", "x");
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        Progress progress;
        // Called on the test's own thread, which is the GUI thread, so the call must fail
        // synchronously.
        const auto result = DownloadManager::instance()->get(m_server->url("/gui"), &buffer, progress.callback());
        QVERIFY(result.isError());
        QVERIFY(result.devMessage().contains("GUI thread"));
        QVERIFY(progress.reports.isEmpty());
        // The short wait confirms that no request was sent in the background after the immediate
        // failure.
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
        // Deleting the provider that was bound when the service started ends credential answers
        // for the rest of the process.
        delete m_credentials;
        m_credentials = nullptr;
        // Another provider made now is not bound: the binding was made when the service started.
        FakeCredentialsProvider late;
        late.serverAnswers.insert("127.0.0.1", { "bob", "pw" });
        const Outcome outcome = download(m_server->url("/auth2"));
        QVERIFY(outcome.result.isError());
        QVERIFY(outcome.result.devMessage().startsWith("(AuthenticationRequiredError) "));
        // The late provider is never asked, so the protected path fails for lack of credentials.
        QCOMPARE(late.serverCalls, 0);
        // Keeps m_credentials non-null, because init() dereferences it before every test function.
        m_credentials = new FakeCredentialsProvider();
    }
};

KAVLO_TEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
