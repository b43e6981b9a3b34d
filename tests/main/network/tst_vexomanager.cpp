/*
 * Tests the descriptor download manager against a local HTTP server and the SQL table http_cache
 * where it keeps fetched descriptors. Helpers in the anonymous namespace read, write and spoil
 * rows of that table directly, and run fetches on a worker thread. init empties the table, the
 * manager's in-process cache, captured messages and the recorded requests before every test, so
 * each test starts with nothing remembered. The tests cover conditional requests, remembered
 * failures, fallback to a stored copy, refusal of untrusted or oversized answers, deadlines,
 * passwords, redirects and the queries over stored rows. missingTable drops the table and so must
 * run last.
 */
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "fakecredentialsprovider.h"
#include "foundation/database.h"
#include "messagecapture.h"
#include "network/downloadmanager.h"
#include "network/vexomanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <optional>

using kavlo::test::runOnWorkerThread;
using kavlo::test::TestHttpServer;

namespace {

// Writes a row directly, bypassing the manager, so the query tests can store ids and version texts
// that no real download would produce.
void putRow(const QString &url, const QString &productId, const QString &version)
{
    QSqlQuery query(Database::instance()->connection());
    QVERIFY(query.prepare(QStringLiteral("REPLACE INTO http_cache (url, product_id, product_version, content) "
                                         "VALUES (:url, :product_id, :product_version, :content)")));
    query.bindValue(QStringLiteral(":url"), url);
    query.bindValue(QStringLiteral(":product_id"), productId);
    query.bindValue(QStringLiteral(":product_version"), version);
    query.bindValue(QStringLiteral(":content"), QByteArray("<x/>"));
    QVERIFY(query.exec());
}

// A descriptor signed by the test publisher, or by one that nobody trusts.
QByteArray descriptor(const QString &id, const QString &version, bool trusted = true,
        const QString &signer = QStringLiteral("signer"))
{
    kavlo::test::SignOptions options;
    // When an untrusted signature is asked for, the signer argument is ignored and the foreign
    // signer is used.
    options.signer = trusted ? signer : QStringLiteral("signer-foreign");
    return kavlo::test::signFixture(kavlo::test::sampleDescriptor(id, version), options);
}

// Fetches on a worker thread, as the launcher does: downloads never start on the GUI thread.
VexoManager::DownloadResult fetch(const QUrl &url)
{
    // result is captured by reference, so it is filled only if runOnWorkerThread has run the
    // lambda by the time it returns.
    VexoManager::DownloadResult result;
    runOnWorkerThread([&] { result = VexoManager::instance()->getOnlineVexoFileByWebUrl(url); });
    return result;
}

// One http_cache row as the tests see it; exists is false when no row matched, and every other
// field is then left at its default.
struct Row
{
    bool exists = false;
    // Validators are kept as QVariant so a SQL NULL stays distinct from an empty text.
    QVariant lastModified;
    QVariant etag;
    QString productId;
    QString productVersion;
    QByteArray content;
};

// Gives exists false both when the query fails and when no row matches; callers cannot tell these
// apart.
Row row(const QString &url)
{
    Row r;
    QSqlQuery query(Database::instance()->connection());
    query.prepare(QStringLiteral("SELECT last_modified, etag, product_id, product_version, content FROM http_cache "
                                 "WHERE url = :url"));
    query.bindValue(QStringLiteral(":url"), url);
    // Only the first matching row is read.
    if (query.exec() && query.next()) {
        r.exists = true;
        r.lastModified = query.value(0);
        r.etag = query.value(1);
        r.productId = query.value(2).toString();
        r.productVersion = query.value(3).toString();
        r.content = query.value(4).toByteArray();
    }
    return r;
}

// Swaps the stored copy of `url` for a descriptor signed by a publisher that nobody trusts.
bool spoilStoredCopy(const QUrl &url)
{
    // Replaces only the content, so the stored validators still match what the server sends.
    QSqlQuery query(Database::instance()->connection());
    query.prepare(QStringLiteral("UPDATE http_cache SET content = :content WHERE url = :url"));
    query.bindValue(
            QStringLiteral(":content"), descriptor(QStringLiteral("sk.orvena.app"), QStringLiteral("1.2.3"), false));
    query.bindValue(QStringLiteral(":url"), url.toString());
    // Succeeds only when exactly one row matched the URL text, so a wrong key fails the test
    // rather than spoiling nothing.
    return query.exec() && query.numRowsAffected() == 1;
}

// Last-Modified sent by served resources; stored rows are compared with TestHttpServer::httpDate
// of it.
const QDateTime kModified(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
// Advice expected with network failures; corrupt-file failures carry no advice.
const QString kAdvice = QStringLiteral("Skontrolujte svoje pripojenie na internet, prípadne proxy nastavenia v "
                                       "nastaveniach aplikácie\nKavlo 2 v časti Sieťové nastavenia, alebo "
                                       "skontrolujte miesto na disku.");

// Returns -1 when the count query fails, a value no test expects.
int rowCount()
{
    QSqlQuery query(Database::instance()->connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM http_cache")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Turns URLs into text so the comparison prints readable lists.
QStringList texts(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out.append(url.toString());
    return out;
}

} // namespace

class TestVexoManager : public QObject
{
    Q_OBJECT

    TestHttpServer *m_server = nullptr;
    kavlo::test::FakeCredentialsProvider *m_credentials = nullptr;
    QByteArray m_good;
    // Held in an optional so capture starts in initTestCase and stops in cleanupTestCase.
    std::optional<kavlo::test::MessageCapture> m_messages;

    // Builds an XML resource with the given body and ETag and the fixed Last-Modified; the default
    // ETag is the one several tests compare stored rows against.
    TestHttpServer::Resource served(const QByteArray &body, const QByteArray &etag = "\"e1\"")
    {
        TestHttpServer::Resource r;
        r.body = body;
        r.contentType = "application/xml";
        r.etag = etag;
        r.lastModified = kModified;
        return r;
    }

private Q_SLOTS:
    // One-time setup for all tests: message capture first, then XML init, the fake credentials
    // provider, the download manager and the server; m_good is the trusted descriptor most tests
    // serve.
    void initTestCase()
    {
        m_messages.emplace();
        QVERIFY(XmlDocument::init().isSuccess());
        m_credentials = new kavlo::test::FakeCredentialsProvider();
        QVERIFY(DownloadManager::instance());
        m_server = new TestHttpServer();
        QVERIFY(m_server->isListening());
        m_good = descriptor("sk.orvena.app", "1.2.3");
    }

    // The server is deleted before capture stops.
    void cleanupTestCase()
    {
        delete m_server;
        m_messages.reset();
    }

    // Clears every place where an earlier test could leave state: table rows, captured messages,
    // the in-process cache and the server's request log.
    void init()
    {
        QSqlQuery query(Database::instance()->connection());
        QVERIFY(query.exec(QStringLiteral("DELETE FROM http_cache")));
        m_messages->clear();
        VexoManager::instance()->clearCache();
        m_server->clearRequests();
    }

    void firstFetchThenSecondProcess()
    {
        const QUrl url = m_server->url("/apps/app.xml");
        m_server->setResource("/apps/app.xml", served(m_good));

        // Nothing is stored yet, so the request carries no conditional headers and the result is
        // not a cached copy.
        const VexoManager::DownloadResult first = fetch(url);
        QVERIFY(first.done);
        QVERIFY2(first.result.isSuccess(), qPrintable(first.result.trace()));
        QCOMPARE(first.result.value->id(), QStringLiteral("sk.orvena.app"));
        QVERIFY(!first.cachedFile);
        QVERIFY(!m_server->requests().first().hasHeader("If-None-Match"));
        QVERIFY(!m_server->requests().first().hasHeader("If-Modified-Since"));

        // The row keeps the server's validators, the id and version read from the descriptor, and
        // the exact bytes.
        const Row stored = row(url.toString());
        QVERIFY(stored.exists);
        QCOMPARE(stored.lastModified.toString(), QString::fromLatin1(TestHttpServer::httpDate(kModified)));
        QCOMPARE(stored.etag.toString(), QStringLiteral("\"e1\""));
        QCOMPARE(stored.productId, QStringLiteral("sk.orvena.app"));
        QCOMPARE(stored.productVersion, QStringLiteral("1.2.3"));
        QCOMPARE(stored.content, m_good);

        // The same process asks the network once per URL, a fragment making no difference.
        QUrl withFragment = url;
        // A different fragment still hits the in-process cache: the same descriptor comes back and
        // the server sees no second request.
        withFragment.setFragment("action=run");
        const VexoManager::DownloadResult again = fetch(withFragment);
        QVERIFY(again.result.isSuccess());
        QCOMPARE(again.result.value, first.result.value);
        QCOMPARE(m_server->requests().size(), 1);

        // A second process sends the stored validators; the 304 brings a newer Last-Modified, which
        // is not stored.
        TestHttpServer::Resource changed = served("not served: 304", "\"e1\"");
        // If a 304 updated the validators, this newer date would show up in the row; the checks
        // below expect the old one.
        changed.lastModified = kModified.addDays(3);
        m_server->setResource("/apps/app.xml", changed);
        // A separate process starts with an empty in-process cache but shares the table, so it
        // must send conditional headers taken from the stored row.
        QProcess helper;
        helper.start(kavlo::test::helperPath("helper_vexofetch"), { url.toString() });
        // The two-minute wait only guards against a hung helper.
        QVERIFY(helper.waitForFinished(120000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()),
                QStringLiteral("ok sk.orvena.app 1.2.3\nno cached\n"));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        // The conditional request carries exactly the stored ETag and the original Last-Modified.
        QCOMPARE(requests.last().header("If-None-Match"), QByteArray("\"e1\""));
        QCOMPARE(requests.last().header("If-Modified-Since"), TestHttpServer::httpDate(kModified));
        const Row after = row(url.toString());
        // After the 304 both the stored validator and the content are unchanged.
        QCOMPARE(after.lastModified, stored.lastModified);
        QCOMPARE(after.content, m_good);
    }

    void failureRememberedUntilClearCache()
    {
        TestHttpServer::Resource missing;
        missing.status = 404;
        m_server->setResource("/later.xml", missing);
        const QUrl url = m_server->url("/later.xml");

        // A 404 gives an error whose developer message names the network error and whose user
        // message names the URL, with the network advice.
        const VexoManager::DownloadResult failed = fetch(url);
        QVERIFY(failed.done);
        QVERIFY(failed.result.isError());
        QVERIFY(failed.result.devMessage().contains("(ContentNotFoundError)"));
        QCOMPARE(failed.result.findUserMessage().toString(),
                QStringLiteral("Nepodarilo sa otvoriť súbor \"%1\".").arg(url.toString()));
        QCOMPARE(failed.result.findUserMessage().advice(), kAdvice);
        QVERIFY(!failed.cachedFile);

        // Even once the server has the file, the failure is remembered per URL whatever the
        // fragment: both fetches fail without a request.
        m_server->setResource("/later.xml", served(m_good));
        QVERIFY(fetch(url).result.isError());
        QUrl withFragment = url;
        withFragment.setFragment("productName=x");
        QVERIFY(fetch(withFragment).result.isError());
        QCOMPARE(m_server->requests("/later.xml").size(), 1);

        // Only clearCache forgets the failure, so the next fetch reaches the server.
        VexoManager::instance()->clearCache();
        QVERIFY(fetch(withFragment).result.isSuccess());
        QCOMPARE(m_server->requests("/later.xml").size(), 2);
    }

    void networkFailureHandsBackStoredCopy_data()
    {
        QTest::addColumn<bool>("copyTrusted");
        QTest::newRow("stored copy trusted") << true;
        QTest::newRow("stored copy no longer trusted") << false;
    }

    void networkFailureHandsBackStoredCopy()
    {
        QFETCH(bool, copyTrusted);
        QUrl url;
        {
            // A scoped server whose destruction leaves its port refusing connections, which gives
            // the network failure the test needs.
            TestHttpServer gone;
            gone.setResource("/app.xml", served(m_good));
            url = gone.url("/app.xml");
            QVERIFY(fetch(url).result.isSuccess());
        }
        // Spoiling makes the stored copy fail verification, so it must not be handed back.
        if (!copyTrusted)
            QVERIFY(spoilStoredCopy(url));
        // Forgets the earlier success so the next fetch goes to the network.
        VexoManager::instance()->clearCache();

        const VexoManager::DownloadResult r = fetch(url);
        QVERIFY(r.result.isError());
        QCOMPARE(r.result.findUserMessage().toString(),
                QStringLiteral("Nepodarilo sa otvoriť súbor \"%1\".").arg(url.toString()));
        QCOMPARE(r.result.findUserMessage().advice(), kAdvice);
        // The fetch stays an error either way; cachedFile is set only when the stored copy still
        // verifies.
        QVERIFY(r.result.devMessage().contains("(ConnectionRefusedError)"));
        QCOMPARE(bool(r.cachedFile), copyTrusted);
        if (copyTrusted)
            QCOMPARE(r.cachedFile->version(), QVersionNumber(1, 2, 3));
    }

    void refusedDescriptorNeverStored()
    {
        // Signed by the foreign publisher, so verification refuses it.
        const QByteArray refused = descriptor("sk.orvena.app", "9.0", false);
        m_server->setResource("/refused.xml", served(refused));
        const QUrl url = m_server->url("/refused.xml");
        VexoManager::DownloadResult r = fetch(url);
        QVERIFY(r.result.isError());
        QCOMPARE(r.result.findUserMessage().toString(),
                QStringLiteral("Súbor \"%1\" je poškodený.").arg(url.toString()));
        // Corrupt-file messages carry no advice, unlike network failures.
        QVERIFY(r.result.findUserMessage().advice().isEmpty());
        QVERIFY(!r.cachedFile);
        // Nothing is stored for a refused first download.
        QVERIFY(!row(url.toString()).exists);

        // A good row stays as it was when the next version is refused.
        m_server->setResource("/refused.xml", served(m_good));
        VexoManager::instance()->clearCache();
        QVERIFY(fetch(url).result.isSuccess());
        // The ETag changes so the request cannot be answered with a 304 and the refused body
        // arrives in full.
        m_server->setResource("/refused.xml", served(refused, "\"e2\""));
        VexoManager::instance()->clearCache();
        r = fetch(url);
        QVERIFY(r.result.isError());
        QVERIFY(!r.cachedFile);
        const Row kept = row(url.toString());
        // The row keeps the earlier good bytes, ETag and version.
        QCOMPARE(kept.content, m_good);
        QCOMPARE(kept.etag.toString(), QStringLiteral("\"e1\""));
        QCOMPARE(kept.productVersion, QStringLiteral("1.2.3"));
    }

    void oversizedAnswerRefused_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("unknownLength");
        QTest::addColumn<bool>("tooLarge");
        // Rows sit just over, far over and exactly at the size limit; unknownLength makes the
        // server omit the announced length, so the limit must also hold while reading.
        const qint64 limit = VexoFile::MaxDescriptorBytes;
        QTest::newRow("one byte over the limit") << limit + 1 << false << true;
        QTest::newRow("over the limit, length not announced") << limit + 1 << true << true;
        QTest::newRow("many times the limit") << 16 * limit << false << true;
        // At the limit the body of spaces is still refused, but for a reason other than its size.
        QTest::newRow("at the limit") << limit << false << false;
    }

    // Any page can name the URL: what a server sends is held only up to the size no descriptor reaches, and an
    // answer beyond it neither replaces the stored copy nor falls back to it.
    void oversizedAnswerRefused()
    {
        QFETCH(qint64, size);
        QFETCH(bool, unknownLength);
        QFETCH(bool, tooLarge);
        const QUrl url = m_server->url("/big.xml");
        m_server->setResource("/big.xml", served(m_good));
        // Stores a good copy first so the test can check that it is neither replaced nor handed
        // back.
        QVERIFY(fetch(url).result.isSuccess());
        VexoManager::instance()->clearCache();

        // A body of spaces of the row's size under a new ETag, so the server does not answer with
        // a 304.
        TestHttpServer::Resource big = served(QByteArray(size, ' '), "\"big\"");
        big.unknownLength = unknownLength;
        m_server->setResource("/big.xml", big);
        const VexoManager::DownloadResult r = fetch(url);
        QVERIFY(r.result.isError());
        QCOMPARE(r.result.findUserMessage().toString(),
                QStringLiteral("Súbor \"%1\" je poškodený.").arg(url.toString()));
        QVERIFY(!r.cachedFile);
        QVERIFY(r.result.cause());
        // The cause text tells a size refusal from the parse failure at exactly the limit.
        QCOMPARE(r.result.cause()->devMessage() == QLatin1String("Descriptor exceeds the limit of 1048576 bytes"),
                tooLarge);
        QCOMPARE(row(url.toString()).content, m_good);
    }

    // Someone swapped the stored bytes: the 304 does not make them trusted. The refused copy is dropped and
    // the descriptor fetched once more without conditions; what the server sends then decides.
    void notModifiedCopyRefusedIsFetchedAgain_data()
    {
        QTest::addColumn<bool>("serverGood");
        QTest::newRow("server sends a good descriptor") << true;
        QTest::newRow("server sends a refused descriptor") << false;
    }

    void notModifiedCopyRefusedIsFetchedAgain()
    {
        QFETCH(bool, serverGood);
        const QUrl url = m_server->url("/stale.xml");
        // A distinct ETag, sent back on the next request as the conditional validator.
        m_server->setResource("/stale.xml", served(m_good, "\"s\""));
        QVERIFY(fetch(url).result.isSuccess());
        // The server keeps the same ETag, so the conditional request gets a 304 while the stored
        // bytes no longer verify.
        QVERIFY(spoilStoredCopy(url));
        const QByteArray bad = descriptor("sk.orvena.app", "1.2.3", false);
        // In the bad case the server also holds an untrusted body under the same ETag, which the
        // unconditional retry then receives in full.
        if (!serverGood)
            m_server->setResource("/stale.xml", served(bad, "\"s\""));
        VexoManager::instance()->clearCache();
        // Clears requests and messages so only this fetch's traffic and log line are checked.
        m_server->clearRequests();
        m_messages->clear();

        const VexoManager::DownloadResult r = fetch(url);
        const auto requests = m_server->requests("/stale.xml");
        // Exactly two requests: the conditional one and the unconditional retry.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.first().header("If-None-Match"), QByteArray("\"s\""));
        QVERIFY(!requests.last().hasHeader("If-None-Match"));
        QVERIFY(!requests.last().hasHeader("If-Modified-Since"));
        QVERIFY2(m_messages->all().contains(
                         QStringLiteral("Stored copy of \"%1\" refused after a 304; fetching it again")
                                 .arg(url.toString())),
                qPrintable(m_messages->all()));
        // The refused stored copy is never offered as a fallback, whatever the server sends.
        QVERIFY(!r.cachedFile);
        if (serverGood) {
            QVERIFY2(r.result.isSuccess(), qPrintable(r.result.trace()));
            QCOMPARE(r.result.value->toXmlRaw(), m_good);
            QCOMPARE(row(url.toString()).content, m_good);
        } else {
            QVERIFY(r.result.isError());
            QCOMPARE(r.result.findUserMessage().toString(),
                    QStringLiteral("Súbor \"%1\" je poškodený.").arg(url.toString()));
            // Neither the spoiled copy nor the refused answer is kept.
            QVERIFY(!row(url.toString()).exists);
        }

        // The outcome is remembered: no third request within the process.
        fetch(url);
        QCOMPARE(m_server->requests("/stale.xml").size(), 2);
    }

    // A server that sends the descriptor a byte at a time never lets the idle time-out fire; the overall
    // deadline ends the fetch, as a time-out, with nothing stored.
    void tricklingServerFailsAtTheDeadline()
    {
        TestHttpServer::Resource trickling = served(m_good);
        // One byte every 50 ms keeps the connection active, so only the overall deadline can end
        // the fetch.
        trickling.chunkBytes = 1;
        trickling.chunkDelayMs = 50;
        m_server->setResource("/trickle.xml", trickling);
        const QUrl url = m_server->url("/trickle.xml");
        // The scope guard resets the deadline to zero on any exit, including an early return from
        // a failed check.
        VexoManager::setDescriptorDeadline(std::chrono::milliseconds(1500));
        const auto restore = qScopeGuard([] { VexoManager::setDescriptorDeadline(std::chrono::milliseconds(0)); });
        // The byte counter covers the server's whole life, so only the growth during this fetch is
        // measured.
        const qint64 sentBefore = m_server->bodyBytesSent();
        QElapsedTimer timer;
        timer.start();
        const VexoManager::DownloadResult r = fetch(url);
        const qint64 elapsed = timer.elapsed();
        QVERIFY(r.result.isError());
        QCOMPARE(r.result.findUserMessage().toString(),
                QStringLiteral("Nepodarilo sa otvoriť súbor \"%1\".").arg(url.toString()));
        QVERIFY2(r.result.trace().contains(QLatin1String("(TimeoutError) The download did not end within 1.5 s")),
                qPrintable(r.result.trace()));
        // The lower bound sits a little under 1.5 s to allow for timer rounding.
        QVERIFY2(elapsed >= 1400, qPrintable(QString::number(elapsed)));
        // Hang guard only: the whole body would take minutes.
        QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
        // Some body bytes went out but not all, showing the fetch stopped mid-body.
        QVERIFY(m_server->bodyBytesSent() > sentBefore);
        QVERIFY(m_server->bodyBytesSent() - sentBefore < m_good.size());
        // A fetch ended by the deadline stores nothing.
        QVERIFY(!row(url.toString()).exists);
    }

    void validators_data()
    {
        // Header names in different cases; the none row sends neither header.
        QTest::addColumn<QByteArray>("etagName");
        QTest::addColumn<QByteArray>("lastModifiedName");
        QTest::addColumn<bool>("sent");
        QTest::newRow("none") << QByteArray() << QByteArray() << false;
        QTest::newRow("capitals") << QByteArray("ETAG") << QByteArray("LAST-MODIFIED") << true;
        QTest::newRow("lower case") << QByteArray("etag") << QByteArray("last-modified") << true;
    }

    void validators()
    {
        QFETCH(QByteArray, etagName);
        QFETCH(QByteArray, lastModifiedName);
        QFETCH(bool, sent);
        // An empty ETag and a null Last-Modified keep the server's own validators off, so only
        // extraHeaders supply them.
        TestHttpServer::Resource r = served(m_good, QByteArray());
        r.lastModified = QDateTime();
        if (sent) {
            r.extraHeaders.append({ etagName, "\"v\"" });
            r.extraHeaders.append({ lastModifiedName, "Sun, 01 Mar 2026 08:30:00 GMT" });
        }
        m_server->setResource("/v.xml", r);
        const QUrl url = m_server->url("/v.xml");
        QVERIFY(fetch(url).result.isSuccess());
        const Row stored = row(url.toString());
        QVERIFY(stored.exists);
        // Missing validators are stored as SQL NULL, not as empty text.
        QCOMPARE(stored.etag.isNull(), !sent);
        QCOMPARE(stored.lastModified.isNull(), !sent);
        if (sent) {
            QCOMPARE(stored.etag.toString(), QStringLiteral("\"v\""));
            QCOMPARE(stored.lastModified.toString(), QStringLiteral("Sun, 01 Mar 2026 08:30:00 GMT"));
        }
        // With the in-process cache cleared, the second fetch sends conditional headers only when
        // validators were stored.
        VexoManager::instance()->clearCache();
        QVERIFY(fetch(url).result.isSuccess());
        const auto second = m_server->requests("/v.xml").last();
        QCOMPARE(second.hasHeader("If-None-Match"), sent);
        QCOMPARE(second.hasHeader("If-Modified-Since"), sent);
    }

    void serverCannotFakeNotModified()
    {
        // A header of the pseudo header's name sent by the server does not turn a download into a 304.
        TestHttpServer::Resource r = served(m_good);
        // The download must still be taken from its body and stored, not treated as unchanged.
        r.extraHeaders.append({ QByteArray("#NotModified"), QByteArray("1") });
        m_server->setResource("/fake304.xml", r);
        const VexoManager::DownloadResult result = fetch(m_server->url("/fake304.xml"));
        QVERIFY2(result.result.isSuccess(), qPrintable(result.result.trace()));
        QCOMPARE(row(m_server->url("/fake304.xml").toString()).content, m_good);
    }

    // A file URL is read again after each clearCache and its row rewritten, so a changed file
    // replaces the stored copy.
    void fileUrlStoredEachTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("local.xml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_good);
        file.close();
        const QUrl url = QUrl::fromLocalFile(path);
        QVERIFY(fetch(url).result.isSuccess());
        QCOMPARE(row(url.toString()).content, m_good);
        // A local file has no ETag, so the column stays NULL.
        QVERIFY(row(url.toString()).etag.isNull());

        const QByteArray newer = descriptor("sk.orvena.app", "1.3");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(newer);
        file.close();
        VexoManager::instance()->clearCache();
        const VexoManager::DownloadResult r = fetch(url);
        QVERIFY(r.result.isSuccess());
        QCOMPARE(r.result.value->version(), QVersionNumber(1, 3));
        QCOMPARE(row(url.toString()).content, newer);
        QCOMPARE(row(url.toString()).productVersion, QStringLiteral("1.3"));
    }

    void queriesOverFetchedDescriptors()
    {
        m_server->setResource("/b/two.xml", served(descriptor("sk.orvena.app", "2.0")));
        m_server->setResource("/b/one.xml", served(descriptor("sk.orvena.app", "1.0")));
        m_server->setResource("/a/one.xml", served(descriptor("sk.orvena.app", "1.0")));
        m_server->setResource("/other.xml", served(descriptor("sk.orvena.other", "1.0")));
        // Fetched in an order different from the expected lists, so the comparison sees the
        // query's own ordering.
        for (const QString path : { "/b/two.xml", "/b/one.xml", "/a/one.xml", "/other.xml" })
            QVERIFY(fetch(m_server->url(path)).result.isSuccess());

        const QList<QUrl> expected{ m_server->url("/a/one.xml"), m_server->url("/b/one.xml"),
            m_server->url("/b/two.xml") };
        // All versions give the three app URLs ordered by URL text, without the other product;
        // version 1.0 keeps only the two 1.0 rows.
        QCOMPARE(VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber()), expected);
        QCOMPARE(VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber(1, 0)),
                expected.mid(0, 2));
        QList<QVersionNumber> versions
                = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.app").value;
        // Sorted here because only the values are compared; the 1.0 stored under two URLs appears
        // twice.
        std::sort(versions.begin(), versions.end());
        QCOMPARE(versions, (QList<QVersionNumber>{ QVersionNumber(1, 0), QVersionNumber(1, 0), QVersionNumber(2, 0) }));
    }

    void passwordNeverStoredOrShown()
    {
        // The publisher of the usual fixture restricts its URLs to ones without user information.
        TestHttpServer::Resource r = served(descriptor("sk.orvena.app", "1.2.3", true, "signer-plain"));
        // The server requires these credentials for the resource.
        r.user = "alice";
        r.password = "secret";
        m_server->setResource("/private.xml", r);
        QUrl url = m_server->url("/private.xml");
        url.setUserName("alice");
        url.setPassword("secret");
        const VexoManager::DownloadResult ok = fetch(url);
        QVERIFY2(ok.result.isSuccess(), qPrintable(ok.result.trace()));
        // The password is absent from the descriptor's href.
        QVERIFY(!ok.result.value->href().toString().contains("secret"));

        QUrl missing = url;
        missing.setPath("/missing.xml");
        const VexoManager::DownloadResult failed = fetch(missing);
        QVERIFY(failed.result.isError());
        // The user name still appears in the failure message; only the password is left out.
        QVERIFY(failed.result.findUserMessage().toString().contains("alice@127.0.0.1"));
        QVERIFY2(!failed.result.trace().contains("secret"), qPrintable(failed.result.trace()));
        QVERIFY(!failed.result.findUserMessage().toString().contains("secret"));

        QSqlQuery query(Database::instance()->connection());
        QVERIFY(query.exec("SELECT url, content FROM http_cache"));
        int rows = 0;
        while (query.next()) {
            ++rows;
            QVERIFY2(!query.value(0).toString().contains("secret"), qPrintable(query.value(0).toString()));
            // The single row is keyed by the URL without its password but with its user name.
            QCOMPARE(query.value(0).toString(), url.adjusted(QUrl::RemovePassword).toString());
        }
        // Only the successful fetch stored a row; the failed one adds none.
        QCOMPARE(rows, 1);
        for (const QString &message : m_messages->messages())
            QVERIFY2(!message.contains("secret"), qPrintable(message));
    }

    void productWebUrls_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("expected");
        // Rows come ordered by version, then by URL; 1.2.3-beta counts as 1.2.3 and sits between
        // 1.0 and 2.0.
        QTest::newRow("all versions") << ""
                                      << QStringList{ "http://h/a/1.xml", "http://h/b/1.xml", "http://h/suffix.xml",
                                             "http://h/2.xml" };
        QTest::newRow("1.0") << "1.0" << QStringList{ "http://h/a/1.xml", "http://h/b/1.xml" };
        // Rows stored as 1.0 do not match a request for 1.0.0.
        QTest::newRow("1.0.0 is another text") << "1.0.0" << QStringList{};
        QTest::newRow("2.0") << "2.0" << QStringList{ "http://h/2.xml" };
        QTest::newRow("unknown version") << "7" << QStringList{};
    }

    void productWebUrls()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, expected);
        putRow("http://h/2.xml", "sk.orvena.app", "2.0");
        putRow("http://h/b/1.xml", "sk.orvena.app", "1.0");
        putRow("http://h/a/1.xml", "sk.orvena.app", "1.0");
        putRow("http://h/suffix.xml", "sk.orvena.app", "1.2.3-beta");
        // Left out: not a valid URL, an empty version, a version of letters, other products.
        putRow("http://exa mple/x.xml", "sk.orvena.app", "1.5");
        putRow("http://h/empty.xml", "sk.orvena.app", "");
        putRow("http://h/letters.xml", "sk.orvena.app", "beta");
        putRow("http://h/other.xml", "sk.orvena.other", "1.0");
        putRow("http://h/case.xml", "SK.ORVENA.APP", "1.0");

        const QList<QUrl> urls
                = VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber::fromString(version));
        QCOMPARE(texts(urls), expected);
        // Skipped rows must leave no warning behind.
        QVERIFY2(m_messages->isEmpty(), qPrintable(m_messages->all()));
    }

    void versions()
    {
        putRow("http://h/a.xml", "sk.orvena.app", "1.0");
        putRow("http://h/b.xml", "sk.orvena.app", "1.0");
        // A version of letters is dropped, while the same version under two URLs is returned
        // twice.
        putRow("http://h/c.xml", "sk.orvena.app", "x");
        putRow("http://h/d.xml", "sk.orvena.other", "3");
        const auto result = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.app");
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value, (QList<QVersionNumber>{ QVersionNumber(1, 0), QVersionNumber(1, 0) }));

        // An unknown product gives success with an empty list, not an error.
        const auto none = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.none");
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isEmpty());
    }

    void clearHttpCache()
    {
        putRow("http://h/a.xml", "sk.orvena.app", "1.0");
        putRow("http://h/b.xml", "sk.orvena.app", "2.0");
        // Ids match case-sensitively, so the differently cased row survives the clear.
        putRow("http://h/c.xml", "sk.orvena.App", "1.0");
        putRow("http://h/d.xml", "sk.orvena.other", "1.0");
        VexoManager::instance()->clearHttpCache("sk.orvena.app");
        QCOMPARE(rowCount(), 2);
        QVERIFY(VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber()).isEmpty());
        QCOMPARE(VexoManager::instance()->getProductWebUrlsById("sk.orvena.App", QVersionNumber()).size(), 1);
        // Clearing a product with no rows changes nothing and logs nothing.
        VexoManager::instance()->clearHttpCache("sk.orvena.none");
        QCOMPARE(rowCount(), 2);
        QVERIFY2(m_messages->isEmpty(), qPrintable(m_messages->all()));
    }

    // A descriptor that moved is stored under the URL asked for, and asked again there with its
    // validators; no password of the way is kept or shown.
    void redirectedDescriptorStoredUnderTheAskedUrl()
    {
        const QByteArray signedPlain = descriptor("sk.orvena.app", "1.2.3", true, "signer-plain");
        TestHttpServer::Resource moved;
        // Only the redirect source requires credentials; the target is served without them.
        moved.status = 302;
        moved.location = "/moved/target.xml";
        moved.user = "alice";
        moved.password = "secret";
        m_server->setResource("/moved.xml", moved);
        m_server->setResource("/moved/target.xml", served(signedPlain, "\"m1\""));
        QUrl url = m_server->url("/moved.xml");
        url.setUserName("alice");
        url.setPassword("secret");

        const VexoManager::DownloadResult first = fetch(url);
        QVERIFY2(first.result.isSuccess(), qPrintable(first.result.trace()));
        QCOMPARE(rowCount(), 1);
        // The row is keyed by the asked URL without its password, not by the redirect target.
        const Row stored = row(url.adjusted(QUrl::RemovePassword).toString());
        QVERIFY(stored.exists);
        QCOMPARE(stored.content, signedPlain);
        QCOMPARE(stored.etag.toString(), QStringLiteral("\"m1\""));

        VexoManager::instance()->clearCache();
        const VexoManager::DownloadResult second = fetch(url);
        QVERIFY2(second.result.isSuccess(), qPrintable(second.result.trace()));
        // The repeated fetch reaches the target with the stored ETag as its validator.
        QCOMPARE(m_server->requests("/moved/target.xml").last().header("If-None-Match"), QByteArray("\"m1\""));
        QCOMPARE(rowCount(), 1);
        for (const QString &message : m_messages->messages())
            QVERIFY2(!message.contains("secret"), qPrintable(message));
    }

    // Last: takes the table away from this thread's connection.
    void missingTable()
    {
        QSqlQuery query(Database::instance()->connection());
        // Every later query fails because the table is not recreated.
        QVERIFY(query.exec(QStringLiteral("DROP TABLE http_cache")));

        // Read failures come back as success with empty results, each with a logged warning.
        const auto versions = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.app");
        QVERIFY(versions.isSuccess());
        QVERIFY(versions.value.isEmpty());
        QVERIFY(VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber(1)).isEmpty());
        VexoManager::instance()->clearHttpCache("sk.orvena.app");

        // One warning per call, in call order: two reads, then the delete.
        const QStringList expected{ "SQL Error:Could not retrieve metadata from HTTP cache: ",
            "SQL Error:Could not retrieve metadata from HTTP cache: ", "SQL Error:Could not delete HTTP cache: " };
        QStringList warnings;
        for (const QString &message : m_messages->messages())
            if (message.startsWith("SQL Error:"))
                warnings.append(message);
        QCOMPARE(warnings.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // Only the prefix is compared because the database's error text follows it.
            QVERIFY2(warnings.at(i).startsWith(expected.at(i)), qPrintable(warnings.at(i)));
            QVERIFY(warnings.at(i).contains("no such table: http_cache"));
        }
    }
};

KAVLO_TEST_MAIN(TestVexoManager)
#include "tst_vexomanager.moc"
