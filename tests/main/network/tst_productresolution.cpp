/*
 * Tests how the product descriptor manager turns page links, web URLs and product-id URLs into web
 * URLs and descriptors, using a local HTTP server and a local HTTPS server. A typical test serves
 * signed descriptors and calls remember, so the manager has fetched and stored each URL once and
 * then dropped its in-process answers and the request counts. The test then resolves a URL and
 * counts the requests that the resolution made. Every manager call runs on a worker thread through
 * onWorker. init forgets stored descriptors and removes /a.xml to /d.xml from both servers, so no
 * test sees what another remembered; warnings are captured for the whole case.
 */
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "install/installationmanager.h"
#include "messagecapture.h"
#include "network/urlutils.h"
#include "network/vexomanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QDir>
#include <QFile>
#include <optional>

using namespace Qt::StringLiterals;
using kavlo::test::TestHttpServer;

namespace {

// Builds unsigned descriptor XML. Only a null name falls back to "Product " plus the id; an empty
// but non-null name stays empty. For example, descriptor("sk.orvena.app", "1.0") names the product
// "Product sk.orvena.app", the text that refusedDescriptorIsNeverChosen rewrites after signing.
QByteArray descriptor(const QString &id, const QString &version, const QString &name = QString())
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\">"
           "<v:SignedData Id=\"signed\"><v:Information><v:Id>%1</v:Id><v:Version>%2</v:Version>"
           "<v:Name>%3</v:Name><v:Vendor>Orvena Test Vendor</v:Vendor></v:Information></v:SignedData></v:Vexo>\n"_s
                   .arg(id, version, name.isNull() ? u"Product "_s + id : name)
                   .toUtf8();
}

// Signed by the test publisher, as the server hands it out.
QByteArray trusted(const QString &id, const QString &version, const QString &name = QString())
{
    // Changing any of these bytes after signing leaves a body that no longer verifies.
    return kavlo::test::signXml(descriptor(id, version, name));
}

// Runs the resolution on a worker thread, as the launch does; downloads refuse the GUI thread.
template <typename F> auto onWorker(F function) -> decltype(function())
{
    // The result is default-constructed and then assigned, so the return type must allow both.
    // Because the lambda captures value by reference, the read below relies on runOnWorkerThread
    // having run the function before it returns.
    decltype(function()) value;
    kavlo::test::runOnWorkerThread([&] { value = function(); });
    return value;
}

QString productIdUrl(const QString &id, const QString &rest = QString())
{
    // rest is appended verbatim, so the caller supplies the ":version" suffix and any fragment,
    // e.g. "sk.orvena.app" with ":1.0#action=run" gives
    // "orvena-kavlo2:sk.orvena.app:1.0#action=run".
    return u"orvena-kavlo2:"_s + id + rest;
}

QByteArray offlineCopy(const QString &id, const QString &version, const QString &name)
{
    // Installed copies are written unsigned, unlike the served ones.
    return descriptor(id, version, name);
}

void install(const QString &id, const QString &version, const QString &name)
{
    // The file goes where InstallationManager expects the offline descriptor of this id and
    // version. A failing QVERIFY returns only from this helper, and the calling test goes on.
    const QString file
            = InstallationManager::instance()->fileOfflineDescriptor(id, QVersionNumber::fromString(version));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(offlineCopy(id, version, name));
}

} // namespace

class TestProductResolution : public QObject
{
    Q_OBJECT

private:
    // Plain HTTP server used by most tests; m_tls serves HTTPS. Both are children of this object.
    TestHttpServer *m_server = nullptr;
    TestHttpServer *m_tls = nullptr;
    // Held in an optional so the capture starts in initTestCase and ends in cleanupTestCase.
    std::optional<kavlo::test::MessageCapture> m_warnings;

    QUrl url(const QString &path) const { return m_server->url(path); }
    // Counts the requests for path recorded since the last clearRequests.
    int requests(const QString &path) const { return m_server->requests(path).size(); }

    // Fetches the URLs once, so that http_cache remembers them, then forgets this process's outcomes.
    void remember(const QList<QString> &paths)
    {
        // Each URL is fetched directly by web URL, and a failed fetch names the path.
        for (const QString &path : paths) {
            const bool fetched = onWorker(
                    [&] { return VexoManager::instance()->getOnlineVexoFileByWebUrl(url(path)).result.isSuccess(); });
            QVERIFY2(fetched, qPrintable(path));
        }
        // After both resets, later request counts show only what the resolution under test
        // fetches.
        VexoManager::instance()->clearCache();
        m_server->clearRequests();
    }

    QUrl resolve(const QString &universal)
    {
        return onWorker([&] { return VexoManager::instance()->webUrlFromUniversalUrl(QUrl(universal)); });
    }

    // What each of the manager's product questions answers for one URL.
    struct Answers
    {
        Result<PVexoFile> online;
        PVexoFile info;
        QString id;
        QUrl idUrl;
        QString name;
    };

    // All five questions run in one worker call, the online fetch first, so the later ones can
    // reuse its outcome; linksAndWebUrlsResolve counts a single request for all of them.
    static Answers ask(const QUrl &productUrl)
    {
        return onWorker([&] {
            VexoManager *manager = VexoManager::instance();
            return Answers{ manager->getOnlineVexoFile(productUrl), manager->getInfoVexoFile(productUrl),
                manager->productIdByProductUrl(productUrl), manager->productIdUrlByProductUrl(productUrl),
                manager->productNameByProductUrl(productUrl) };
        });
    }

private slots:
    void initTestCase()
    {
        // Descriptor parsing needs XmlDocument initialised before any test runs.
        QVERIFY(XmlDocument::init().isSuccess());
        m_warnings.emplace(kavlo::test::MessageCapture::Kind::Warnings);
        // Both servers get a default TLS identity; trustTestRoot makes HTTPS connections to m_tls
        // verify.
        m_server = new TestHttpServer(TestHttpServer::Scheme::Http, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_server->isListening());
        m_tls = new TestHttpServer(TestHttpServer::Scheme::Https, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_tls->isListening());
        TestHttpServer::trustTestRoot();
    }

    void cleanupTestCase() { m_warnings.reset(); }

    void init()
    {
        // Removes the descriptors stored by earlier tests, so each test starts with nothing
        // remembered.
        QVERIFY(kavlo::test::forgetDescriptors());
        // Only these four paths are ever served with a body; /missing.xml is never set.
        for (const QString &path : { u"/a.xml"_s, u"/b.xml"_s, u"/c.xml"_s, u"/d.xml"_s }) {
            m_server->removeResource(path);
            m_tls->removeResource(path);
        }
        m_server->clearRequests();
        m_tls->clearRequests();
        // Clearing here lets a test's isEmpty check see only its own warnings.
        m_warnings->clear();
    }

    void webAndPageLinkUrlsAreConverted_data()
    {
        QTest::addColumn<QString>("universal");
        QTest::addColumn<QString>("web");
        // Page-link schemes map to http, https or file and the fragment is dropped. ftp and an
        // unknown product id give an empty web URL.
        QTest::newRow("secure page link with fragment")
                << u"orvena-kavlo2s://127.0.0.1:1/app/a.xml#action=run&arg=x"_s << u"https://127.0.0.1:1/app/a.xml"_s;
        QTest::newRow("page link") << u"orvena-kavlo2://127.0.0.1:1/a.xml"_s << u"http://127.0.0.1:1/a.xml"_s;
        QTest::newRow("file page link") << u"orvena-kavlo2f:///tmp/a.xml"_s << u"file:///tmp/a.xml"_s;
        QTest::newRow("https") << u"https://127.0.0.1:1/a.xml#productName=A"_s << u"https://127.0.0.1:1/a.xml"_s;
        QTest::newRow("http") << u"http://127.0.0.1:1/a.xml"_s << u"http://127.0.0.1:1/a.xml"_s;
        QTest::newRow("file") << u"file:///tmp/a.xml"_s << u"file:///tmp/a.xml"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1:1/a.xml"_s << QString();
        QTest::newRow("unknown product id") << productIdUrl(u"sk.orvena.none"_s) << QString();
    }

    void webAndPageLinkUrlsAreConverted()
    {
        QFETCH(QString, universal);
        QFETCH(QString, web);
        // An empty web column becomes an empty QUrl, so the no-mapping rows expect resolve to
        // return nothing.
        QCOMPARE(resolve(universal), QUrl(web));
        const Result<PVexoFile> online
                = onWorker([&] { return VexoManager::instance()->getOnlineVexoFile(QUrl(universal)); });
        // Rows with a web URL are not checked for the fetch's outcome here.
        if (web.isEmpty()) {
            // No web URL known: success without a descriptor, and nothing fetched.
            QVERIFY(online.isSuccess());
            QVERIFY(online.value.isNull());
        }
        // No row uses m_server's port, so this server must see no request in any row.
        QCOMPARE(m_server->requests().size(), 0);
    }

    void productIdPicksVersion_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("path"); // empty: nothing found
        // /a.xml serves version 1.0 and /b.xml serves 2.0. Without a version the highest wins;
        // ":1.0.0" does not match 1.0, and 3.0 was never remembered, so both give nothing.
        QTest::newRow("highest") << QString() << u"/b.xml"_s;
        QTest::newRow("highest with fragment") << u"#action=run"_s << u"/b.xml"_s;
        QTest::newRow("requested 1.0") << u":1.0"_s << u"/a.xml"_s;
        QTest::newRow("requested 2.0") << u":2.0#action=run"_s << u"/b.xml"_s;
        QTest::newRow("1.0.0 is not 1.0") << u":1.0.0"_s << QString();
        QTest::newRow("not remembered") << u":3.0"_s << QString();
    }

    void productIdPicksVersion()
    {
        QFETCH(QString, rest);
        QFETCH(QString, path);
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.0"_s));
        m_server->setBody(u"/b.xml"_s, trusted(u"sk.orvena.app"_s, u"2.0"_s));
        remember({ u"/a.xml"_s, u"/b.xml"_s });

        // An empty path column means the resolution must yield an empty URL.
        const QUrl expected = path.isEmpty() ? QUrl() : url(path);
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s, rest)), expected);
        // Every remembered URL was fetched, once, even when the requested one comes first.
        QCOMPARE(requests(u"/a.xml"_s), 1);
        QCOMPARE(requests(u"/b.xml"_s), 1);

        // Finding nothing still counts as success, with a null descriptor.
        const Result<PVexoFile> online = onWorker([&] {
            return VexoManager::instance()->getOnlineVexoFile(QUrl(productIdUrl(u"sk.orvena.app"_s, rest)));
        });
        QVERIFY(online.isSuccess());
        if (path.isEmpty()) {
            QVERIFY(online.value.isNull());
        } else {
            QVERIFY(online.value);
            QCOMPARE(online.value->href(), expected);
        }
        // Asked again: answered from memory.
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s, rest)), expected);
        QCOMPARE(requests(u"/a.xml"_s), 1);
        QCOMPARE(requests(u"/b.xml"_s), 1);
    }

    // /d.xml and /c.xml both serve 2.0, and /d.xml is remembered first. The test still expects
    // /c.xml, so the order of remembering does not break the tie.
    void equalVersionsTakeTheFirstListed()
    {
        m_server->setBody(u"/d.xml"_s, trusted(u"sk.orvena.app"_s, u"2.0"_s));
        m_server->setBody(u"/c.xml"_s, trusted(u"sk.orvena.app"_s, u"2.0"_s));
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.5"_s));
        remember({ u"/d.xml"_s, u"/c.xml"_s, u"/a.xml"_s });
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s)), url(u"/c.xml"_s));
    }

    // Serves 1.0, 3.0 and 2.0, so the highest version lives at /b.xml.
    void freshWinsOverStale()
    {
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.0"_s));
        m_server->setBody(u"/b.xml"_s, trusted(u"sk.orvena.app"_s, u"3.0"_s));
        m_server->setBody(u"/c.xml"_s, trusted(u"sk.orvena.app"_s, u"2.0"_s));
        remember({ u"/a.xml"_s, u"/b.xml"_s, u"/c.xml"_s });

        // The highest version's server is gone: its stored copy is stale, the lower fresh one wins.
        m_server->removeResource(u"/b.xml"_s);
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s)), url(u"/c.xml"_s));
        // An explicitly requested version still resolves to its stale copy when no fresh one
        // exists.
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s, u":3.0"_s)), url(u"/b.xml"_s));
        // The failed refresh was logged.
        QVERIFY(!m_warnings->isEmpty());

        // Everything gone: the stale copies are chosen by the same rules.
        VexoManager::instance()->clearCache();
        m_server->removeResource(u"/a.xml"_s);
        m_server->removeResource(u"/c.xml"_s);
        // With only stale copies left, the highest, 3.0 at /b.xml, wins again.
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s)), url(u"/b.xml"_s));
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s, u":1.0"_s)), url(u"/a.xml"_s));
        // A stale copy is no online descriptor: getOnlineVexoFile passes the fetch's failure on.
        const Result<PVexoFile> online = onWorker(
                [&] { return VexoManager::instance()->getOnlineVexoFile(QUrl(productIdUrl(u"sk.orvena.app"_s))); });
        QVERIFY(online.isError());
    }

    // After remembering, /b.xml serves a different id at 9.0. The refresh during resolution takes
    // the new id, so /b.xml no longer counts for sk.orvena.app.
    void productThatChangedIdIsNotChosen()
    {
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.0"_s));
        m_server->setBody(u"/b.xml"_s, trusted(u"sk.orvena.app"_s, u"2.0"_s));
        remember({ u"/a.xml"_s, u"/b.xml"_s });
        m_server->setBody(u"/b.xml"_s, trusted(u"sk.orvena.other"_s, u"9.0"_s));
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s)), url(u"/a.xml"_s));
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.other"_s)), url(u"/b.xml"_s));
    }

    void refusedDescriptorIsNeverChosen()
    {
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.0"_s));
        m_server->setBody(u"/b.xml"_s, trusted(u"sk.orvena.app"_s, u"2.0"_s));
        remember({ u"/a.xml"_s, u"/b.xml"_s });
        // The higher version's server now hands out bytes that no longer verify: neither fresh nor stale.
        m_server->setBody(u"/b.xml"_s,
                trusted(u"sk.orvena.app"_s, u"2.0"_s).replace("Product sk.orvena.app", "Product sk.orvena.evil"));
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s)), url(u"/a.xml"_s));
        // With the fresh body refused, the stored 2.0 copy is not used either, and the explicit
        // request finds nothing.
        QCOMPARE(resolve(productIdUrl(u"sk.orvena.app"_s, u":2.0"_s)), QUrl());
    }

    void failedPageLinkKeepsItsStoredCopyForInformation()
    {
        // Version 1.3 with its own name, so the name answer below can only come from the stored
        // copy.
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.3"_s, u"Uložená"_s));
        remember({ u"/a.xml"_s });
        m_server->removeResource(u"/a.xml"_s);
        // remember reset the counts, so the one request expected below is the failed fetch made by
        // getOnlineVexoFile.
        const QUrl link(u"orvena-kavlo2://127.0.0.1:%1/a.xml#action=run"_s.arg(m_server->port()));
        const auto answers = onWorker([&] {
            VexoManager *manager = VexoManager::instance();
            return std::make_tuple(manager->getOnlineVexoFile(link), manager->getInfoVexoFile(link),
                    manager->productNameByProductUrl(link));
        });
        // The fetch's failure is passed on, although the stored copy still verifies ...
        QVERIFY(std::get<0>(answers).isError());
        QVERIFY(std::get<0>(answers).value.isNull());
        // ... and that copy still names and identifies the product, without a second request.
        QVERIFY(std::get<1>(answers));
        QCOMPARE(std::get<1>(answers)->version(), QVersionNumber(1, 3));
        QCOMPARE(std::get<2>(answers), u"Uložená"_s);
        QCOMPARE(requests(u"/a.xml"_s), 1);
    }

    void unknownProduct()
    {
        // No server knows this id. The id and id URL come from the URL itself, without the version
        // or fragment, and the name comes from the productName fragment.
        const QUrl unknown(productIdUrl(u"sk.orvena.none"_s, u":1.2#action=run&productName=Nikto"_s));
        const Answers answers = ask(unknown);
        QVERIFY(answers.online.isSuccess());
        QVERIFY(answers.online.value.isNull());
        QVERIFY(answers.info.isNull());
        QCOMPARE(answers.id, u"sk.orvena.none"_s);
        QCOMPARE(answers.idUrl, QUrl(productIdUrl(u"sk.orvena.none"_s)));
        QCOMPARE(answers.name, u"Nikto"_s);
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The path was never served, so every question has no descriptor to draw on.
    void webUrlWithoutDescriptor()
    {
        const QUrl missing = url(u"/missing.xml"_s);
        const auto answers = onWorker([&] {
            VexoManager *manager = VexoManager::instance();
            return std::make_tuple(manager->productIdByProductUrl(missing), manager->productIdUrlByProductUrl(missing),
                    manager->productNameByProductUrl(missing));
        });
        QVERIFY(std::get<0>(answers).isNull());
        QVERIFY(std::get<1>(answers).isEmpty());
        QVERIFY(std::get<2>(answers).isEmpty());
        // All three questions share one failed request.
        QCOMPARE(requests(u"/missing.xml"_s), 1);
    }

    void linksAndWebUrlsResolve_data()
    {
        // secure picks m_tls, whose HTTPS connection relies on trustTestRoot.
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("scheme"); // the scheme put in place of the server's
        QTest::newRow("page link") << false << u"orvena-kavlo2"_s;
        QTest::newRow("secure page link") << true << u"orvena-kavlo2s"_s;
        QTest::newRow("http") << false << u"http"_s;
        QTest::newRow("https") << true << u"https"_s;
    }

    void linksAndWebUrlsResolve()
    {
        QFETCH(bool, secure);
        QFETCH(QString, scheme);
        TestHttpServer *server = secure ? m_tls : m_server;
        server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"1.7"_s, u"Aplikácia"_s));
        QUrl link = server->url(u"/a.xml"_s);
        // Only the scheme changes; host, port and path stay the server's.
        link.setScheme(scheme);
        // The fragment names the product "Iné", yet the expected name is the descriptor's, so the
        // descriptor name wins over the fragment.
        link.setFragment(u"action=run&productName=Iné"_s);

        const Answers answers = ask(link);
        QVERIFY2(answers.online.isSuccess(), qPrintable(answers.online.trace()));
        QVERIFY(answers.online.value);
        QCOMPARE(answers.online.value->version(), QVersionNumber(1, 7));
        QCOMPARE(answers.online.value->href(), server->url(u"/a.xml"_s));
        QCOMPARE(answers.info, answers.online.value);
        QCOMPARE(answers.id, u"sk.orvena.app"_s);
        QCOMPARE(answers.idUrl, QUrl(productIdUrl(u"sk.orvena.app"_s)));
        QCOMPARE(answers.name, u"Aplikácia"_s);
        // One request for all of it, without the fragment.
        QCOMPARE(server->requests(u"/a.xml"_s).size(), 1);
        // The request target is the bare path.
        QCOMPARE(server->requests().first().target, QByteArray("/a.xml"));
    }

    // Versions 1.0, 1.10 and 1.9 are installed. Numeric comparison puts 1.10 above 1.9, and the
    // online copy at 5.0 is remembered but never consulted.
    void infoOfProductIdUrlIsTheNewestInstalled()
    {
        install(u"sk.orvena.app"_s, u"1.0"_s, u"Stará"_s);
        install(u"sk.orvena.app"_s, u"1.10"_s, u"Nová"_s);
        install(u"sk.orvena.app"_s, u"1.9"_s, u"Stredná"_s);
        m_server->setBody(u"/a.xml"_s, trusted(u"sk.orvena.app"_s, u"5.0"_s, u"Online"_s));
        remember({ u"/a.xml"_s });

        // The URL asks for 1.0 and names the product in its fragment; neither is expected to
        // change the answers.
        const QUrl withVersion(productIdUrl(u"sk.orvena.app"_s, u":1.0#productName=Z URL"_s));
        const auto answers = onWorker([&] {
            VexoManager *manager = VexoManager::instance();
            return std::make_tuple(manager->getInfoVexoFile(withVersion), manager->productNameByProductUrl(withVersion),
                    manager->productIdUrlByProductUrl(withVersion));
        });
        QVERIFY(std::get<0>(answers));
        QCOMPARE(std::get<0>(answers)->version(), QVersionNumber(1, 10));
        // The info descriptor points at the installation directory of 1.10.
        QCOMPARE(std::get<0>(answers)->instalationDir(),
                InstallationManager::instance()->dirProductByIdAndVersion(u"sk.orvena.app"_s, QVersionNumber(1, 10)));
        // The name comes from the newest installed copy, not from the fragment or the online
        // descriptor.
        QCOMPARE(std::get<1>(answers), u"Nová"_s);
        QCOMPARE(std::get<2>(answers), QUrl(productIdUrl(u"sk.orvena.app"_s)));
        // Never fetched, although the product has a remembered URL.
        QCOMPARE(m_server->requests().size(), 0);
    }
};

KAVLO_TEST_MAIN(TestProductResolution)
#include "tst_productresolution.moc"
