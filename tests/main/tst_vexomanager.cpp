/*
 * Tests the HTTP-cache queries of VexoManager against the http_cache table on
 * Database::instance()->connection(). It covers listing URLs by product id and version, listing
 * versions, deleting by product id, and the behaviour once the table is gone. Each test starts
 * from an empty table and fills it with putRow. A message handler installed for the whole run
 * records every Qt message, so tests can demand silence or look for particular warnings.
 * missingTable drops the table, so it must stay the last slot, because Qt Test runs slots in
 * declaration order.
 */
#include "database.h"
#include "testsupport.h"
#include "vexomanager.h"

#include <QSqlQuery>

namespace {

// Texts of all messages since the last init(), in arrival order; productWebUrls and clearHttpCache
// require it to stay empty, and missingTable filters it.
QStringList g_messages;
// The handler active before initTestCase; captureMessage chains to it so messages still reach the
// usual output, and cleanupTestCase puts it back.
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Writes one row with fixed dummy content. A failing QVERIFY here returns only from this helper,
// but the failure is still recorded for the running test.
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

// Returns -1 when the count query fails, a number no real table can give.
int rowCount()
{
    QSqlQuery query(Database::instance()->connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM http_cache")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Strings instead of QUrl so that QCOMPARE prints a readable difference.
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

private Q_SLOTS:
    // Installed once per run, not per test, so g_previousHandler holds the real handler rather
    // than captureMessage itself.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(captureMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    // Runs before each test, so rows and messages from one test never reach the next.
    void init()
    {
        QSqlQuery query(Database::instance()->connection());
        QVERIFY(query.exec(QStringLiteral("DELETE FROM http_cache")));
        g_messages.clear();
    }

    // An empty version string parses to a null QVersionNumber, which asks for every version. The
    // expected order is not the insertion order: rows come sorted by version and then by URL, so
    // a/1 comes before b/1 although b was written first.
    void productWebUrls_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all versions") << ""
                                      << QStringList{ "http://h/a/1.xml", "http://h/b/1.xml", "http://h/suffix.xml",
                                             "http://h/2.xml" };
        QTest::newRow("1.0") << "1.0" << QStringList{ "http://h/a/1.xml", "http://h/b/1.xml" };
        // A request for 1.0.0 must not match rows stored as "1.0".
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
        // A version with text after its numbers still counts for the all-versions request.
        putRow("http://h/suffix.xml", "sk.orvena.app", "1.2.3-beta");
        // Left out: not a valid URL, an empty version, a version of letters, other products.
        putRow("http://exa mple/x.xml", "sk.orvena.app", "1.5");
        putRow("http://h/empty.xml", "sk.orvena.app", "");
        putRow("http://h/letters.xml", "sk.orvena.app", "beta");
        putRow("http://h/other.xml", "sk.orvena.other", "1.0");
        // An upper-case product id is another product, so matching is case-sensitive.
        putRow("http://h/case.xml", "SK.ORVENA.APP", "1.0");

        const QList<QUrl> urls
                = VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber::fromString(version));
        QCOMPARE(texts(urls), expected);
        // Skipped rows must be skipped silently.
        QVERIFY(g_messages.isEmpty());
    }

    void versions()
    {
        putRow("http://h/a.xml", "sk.orvena.app", "1.0");
        putRow("http://h/b.xml", "sk.orvena.app", "1.0");
        putRow("http://h/c.xml", "sk.orvena.app", "x");
        putRow("http://h/d.xml", "sk.orvena.other", "3");
        const auto result = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.app");
        QVERIFY(result.isSuccess());
        // Duplicates stay, one entry per row. The "x" row is dropped because it does not parse,
        // and the other product's row is not included.
        QCOMPARE(result.value, (QList<QVersionNumber>{ QVersionNumber(1, 0), QVersionNumber(1, 0) }));

        // A product with no rows is a success with an empty list, not an error.
        const auto none = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.none");
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isEmpty());
    }

    void clearHttpCache()
    {
        putRow("http://h/a.xml", "sk.orvena.app", "1.0");
        putRow("http://h/b.xml", "sk.orvena.app", "2.0");
        putRow("http://h/c.xml", "sk.orvena.App", "1.0");
        putRow("http://h/d.xml", "sk.orvena.other", "1.0");
        VexoManager::instance()->clearHttpCache("sk.orvena.app");
        // Four rows minus the two of exactly "sk.orvena.app" leaves 2: the "App" row and the other
        // product's row.
        QCOMPARE(rowCount(), 2);
        QVERIFY(VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber()).isEmpty());
        QCOMPARE(VexoManager::instance()->getProductWebUrlsById("sk.orvena.App", QVersionNumber()).size(), 1);
        // Clearing an id that has no rows deletes nothing and must not warn.
        VexoManager::instance()->clearHttpCache("sk.orvena.none");
        QCOMPARE(rowCount(), 2);
        QVERIFY(g_messages.isEmpty());
    }

    // Last: takes the table away from this thread's connection.
    void missingTable()
    {
        QSqlQuery query(Database::instance()->connection());
        QVERIFY(query.exec(QStringLiteral("DROP TABLE http_cache")));

        // A missing table still yields success with an empty list, and a warning is logged
        // instead.
        const auto versions = VexoManager::instance()->getVersionsFromHttpCacheByProductId("sk.orvena.app");
        QVERIFY(versions.isSuccess());
        QVERIFY(versions.value.isEmpty());
        QVERIFY(VexoManager::instance()->getProductWebUrlsById("sk.orvena.app", QVersionNumber(1)).isEmpty());
        VexoManager::instance()->clearHttpCache("sk.orvena.app");

        // One warning per call, in call order: versions, URLs, then delete. The text after each
        // prefix comes from the SQL driver, so only the prefix is compared exactly.
        const QStringList expected{ "SQL Error:Could not retrieve metadata from HTTP cache: ",
            "SQL Error:Could not retrieve metadata from HTTP cache: ", "SQL Error:Could not delete HTTP cache: " };
        QStringList warnings;
        // Only "SQL Error:" messages count, so other logging from these calls does not disturb the
        // comparison.
        for (const QString &message : std::as_const(g_messages))
            if (message.startsWith("SQL Error:"))
                warnings.append(message);
        QCOMPARE(warnings.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(warnings.at(i).startsWith(expected.at(i)), qPrintable(warnings.at(i)));
            QVERIFY(warnings.at(i).contains("no such table: http_cache"));
        }
    }
};

KAVLO_TEST_MAIN(TestVexoManager)
#include "tst_vexomanager.moc"
