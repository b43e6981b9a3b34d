/*
 * Checks how VexoLauncher turns a product URL into lists of online, installed and offline
 * descriptors, and which message, hidden flag, log line and server requests go with each outcome.
 * The tables describe a small world in short strings. Signed descriptors are put on a local HTTP
 * server, some paths are fetched once and then removed so that only a cached copy is left, and
 * unsigned offline descriptors are written where InstallationManager looks for installed copies.
 * Each row builds that world, runs prepare on a worker thread and compares the results. init
 * removes what the previous test served and forgets descriptors, so one row's data never reaches
 * the next. The final test shuts the lock manager down and has to stay last.
 */
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "foundation/lockmanager.h"
#include "install/installationmanager.h"
#include "launch/vexolauncher.h"
#include "messagecapture.h"
#include "network/vexomanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QDir>
#include <QHash>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using kavlo::test::TestHttpServer;

namespace {

// URLs starting with this scheme are passed through as product-id URLs by productUrl. install puts
// it in front of every dependency id, together with idPrefix.
const QString productIdScheme = u"orvena-kavlo2:"_s;
// The test publisher may sign only ids below this prefix; the tables leave it out.
const QString idPrefix = u"sk.orvena."_s;

// A dependency token: "x.xml" required, "?x.xml" optional, "~x.xml" an element for another platform only.
QString dependencyElement(QString token)
{
    // Only the first character is checked, so only one marker is taken off. For example, "?o.xml"
    // gives <Dependency optional="true">o.xml</Dependency>, and "~z.xml" gives the same element
    // with the win platform attribute instead.
    QString attributes;
    if (token.startsWith(u'?')) {
        attributes = u" optional=\"true\""_s;
        token.remove(0, 1);
    } else if (token.startsWith(u'~')) {
        attributes = u" platform=\"win\""_s;
        token.remove(0, 1);
    }
    // The token is escaped, so a product-id URL with "&" or "<" in it still gives well-formed XML.
    return u"<Dependency%1>%2</Dependency>"_s.arg(attributes, token.toHtmlEscaped());
}

// "id@version" with "!" after it for a descriptor meant for another platform only, then dependency tokens. The
// dependencies stand outside the signed data, as descriptors have them.
QByteArray descriptorXml(const QString &product, const QStringList &dependencies, bool *foreign = nullptr)
{
    QString idVersion = product;
    const bool otherPlatform = idVersion.endsWith(u'!');
    if (otherPlatform)
        idVersion.chop(1);
    // The out-parameter is optional. Callers that pass nothing just don't learn whether the
    // descriptor was marked for another platform.
    if (foreign)
        *foreign = otherPlatform;
    const QString shortId = idVersion.section(u'@', 0, 0);
    // section(u'@', 1) keeps everything after the first '@', so a version with no '@' before it
    // comes out empty.
    const QString version = idVersion.section(u'@', 1);
    QString deps;
    for (const QString &token : dependencies)
        deps += dependencyElement(token);
    // Information, and with it Id, Version and Name, sits inside SignedData. Dependencies sits
    // after it, so it is not part of what the signature covers.
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Vexo xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><SignedData Id=\"sd\"><Information>"
           "<Id>%1%2</Id><Version>%3</Version><Name>Product %2</Name><Vendor>Orvena Test Vendor</Vendor>%4"
           "</Information></SignedData><Dependencies>%5</Dependencies></Vexo>\n"_s
                   .arg(idPrefix, shortId, version, otherPlatform ? u"<Platform>win</Platform>"_s : QString(), deps)
                   .toUtf8();
}

// Signed by the test publisher; "*" after the version spoils the signature after signing.
QByteArray signedDescriptor(QString product, const QStringList &dependencies)
{
    // Kept for the whole process, so each distinct descriptor is signed only once, however many
    // rows and tests serve it.
    static QHash<QString, QByteArray> signedCache;
    // The "*" is taken off before the key is built. A spoiled product and its intact twin
    // therefore share one signed copy, and the damage is applied only to what is returned.
    const bool spoiled = product.endsWith(u'*');
    if (spoiled)
        product.chop(1);
    const QString key = product + u' ' + dependencies.join(u' ');
    // operator[] adds an empty entry for a new key. The isEmpty check below then fills it by
    // signing, and a later call finds it filled.
    QByteArray &bytes = signedCache[key];
    if (bytes.isEmpty())
        bytes = kavlo::test::signFixture(descriptorXml(product, dependencies));
    // The Name element lies inside the signed data, so changing "Product " to "Spoiled " after
    // signing leaves a descriptor whose signature no longer matches.
    return spoiled ? kavlo::test::replaced(bytes, "<Name>Product ", "<Name>Spoiled ") : bytes;
}

// "id@version" and dependency product ids ("?id" optional), as the store's offline copy: unsigned, dependencies
// as product-id URLs.
void install(const QString &entry)
{
    QStringList tokens = entry.split(u' ', Qt::SkipEmptyParts);
    const QString product = tokens.takeFirst();
    for (QString &token : tokens) {
        const bool optional = token.startsWith(u'?');
        token = (optional ? u"?"_s : QString()) + productIdScheme + idPrefix + token.mid(optional ? 1 : 0);
    }
    // The id gets idPrefix, the same way descriptorXml builds the Id element, so the file lands in
    // the folder that matches the descriptor's own id and version.
    const QString id = idPrefix + product.section(u'@', 0, 0);
    const QVersionNumber version = QVersionNumber::fromString(product.section(u'@', 1));
    kavlo::test::writeFile(
            InstallationManager::instance()->fileOfflineDescriptor(id, version), descriptorXml(product, tokens));
}

QString describe(const QList<PVexoFile> &files)
{
    QStringList parts;
    for (const PVexoFile &file : files)
        parts << (file ? file->id().mid(idPrefix.size()) + u'@' + file->version().toString() : u"-"_s);
    return parts.join(u' ');
}

// Versions only, with "-" where the list has no descriptor. It is used for the installed copies
// that pair with each online entry, as in "2.0 -".
QString versions(const QList<PVexoFile> &files)
{
    QStringList parts;
    for (const PVexoFile &file : files)
        parts << (file ? file->version().toString() : u"-"_s);
    return parts.join(u' ');
}

// The whole message expected when a row's message column is "requirements".
const QString requirementsText
        = u"Aplikáciu nie je možné nainštalovať, pretože nie sú splnené všetky systémové požiadavky."_s;
// Start of the message expected when a lookup fails. resolves adds a second line after it that
// holds the failed lookup's own user message.
const QString checkText = u"Pri kontrole dostupnosti aktualizácie aplikácie nastala chyba."_s;

} // namespace

class TestVexoLauncher : public QObject
{
    Q_OBJECT

private:
    // One server for the whole test case, owned through its QObject parent.
    TestHttpServer *m_server = nullptr;
    // Created again in init and dropped in cleanup, so each test sees only the messages logged
    // while it ran.
    std::optional<kavlo::test::MessageCapture> m_log;
    // Paths served during the current test, so that init can take them off the server before the
    // next one.
    QStringList m_served;

    // A served path ("a.xml", with a fragment if any) or a product-id URL as it stands.
    QUrl productUrl(const QString &text) const
    {
        // Example: "a.xml#action=run&arg=1" becomes the server URL for "/a.xml" with the fragment
        // "action=run&arg=1". Only the first '#' splits the text.
        if (text.startsWith(productIdScheme))
            return QUrl(text);
        QUrl url = m_server->url(u"/"_s + text.section(u'#', 0, 0));
        if (text.contains(u'#'))
            url.setFragment(text.section(u'#', 1));
        return url;
    }

    // "path id@version[!|*] dependency..."
    void serve(const QStringList &entries)
    {
        for (const QString &entry : entries) {
            QStringList tokens = entry.split(u' ', Qt::SkipEmptyParts);
            const QString path = tokens.takeFirst();
            const QString product = tokens.takeFirst();
            m_server->setBody(u"/"_s + path, signedDescriptor(product, tokens));
            m_served << u"/"_s + path;
        }
    }

    // Fetched once, so that http_cache keeps a copy, then taken off the server.
    void takeAway(const QStringList &paths)
    {
        // The lookup has to run off the GUI thread, as every download does. If it fails, the path
        // is named in the failure.
        for (const QString &path : paths) {
            bool fetched = false;
            kavlo::test::runOnWorkerThread(
                    [&] { fetched = VexoManager::instance()->getOnlineVexoFile(productUrl(path)).isSuccess(); });
            QVERIFY2(fetched, qPrintable(path));
            m_server->removeResource(u"/"_s + path);
        }
        // Clearing the manager's cache and the request log after the removals means the row's
        // request counts and lookups come from the launcher alone.
        VexoManager::instance()->clearCache();
        m_server->clearRequests();
    }

    static std::unique_ptr<VexoLauncher> prepared(const QUrl &url)
    {
        // The callback ignores its arguments; these tests read only the state the launcher keeps.
        auto launcher = std::make_unique<VexoLauncher>(url, [](bool, QString, int) {});
        Result<> prepared;
        // Downloads never run on the GUI thread; the launch worker prepares on its own.
        kavlo::test::runOnWorkerThread([&] { prepared = launcher->prepare(); });
        // A failed prepare is only logged. Rows that expect a failure still go on to inspect the
        // launcher's lists and messages.
        if (prepared.isError())
            qWarning("prepare failed");
        return launcher;
    }

private slots:
    void initTestCase()
    {
        // Descriptors can be parsed only after this succeeds, so it comes first.
        QVERIFY(XmlDocument::init().isSuccess());
        // Plain HTTP with a default TLS identity. The test object is its parent, so it lives until
        // the test case ends.
        m_server = new TestHttpServer(TestHttpServer::Scheme::Http, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_server->isListening());
    }

    void init()
    {
        // The stored descriptors are forgotten before each test, so installed and cached copies
        // from an earlier row are not found again.
        QVERIFY(kavlo::test::forgetDescriptors());
        for (const QString &path : std::as_const(m_served))
            m_server->removeResource(path);
        m_served.clear();
        m_server->clearRequests();
        // A fresh capture for each test. Messages from earlier tests cannot reach resolves' check
        // for "Missing product".
        m_log.emplace();
    }

    void cleanup() { m_log.reset(); }

    void resolves_data()
    {
        QTest::addColumn<QStringList>("served"); // "path id@version[! other platform | * spoiled] dependency..."
        QTest::addColumn<QStringList>("gone"); // served paths remembered in http_cache, then taken away
        QTest::addColumn<QStringList>("installed"); // "id@version dependency-id..."
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("online");
        QTest::addColumn<QString>("onlineInstalled"); // versions of the installed copies, "-" for none
        QTest::addColumn<QString>("offline");
        QTest::addColumn<QString>("message"); // "", "requirements" or "check:<path whose failure is the reason>"
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isInstalled");
        QTest::addColumn<QString>("missing"); // the URL the information log names as missing
        QTest::addColumn<QStringList>("requests"); // "path:count"

        // An empty list for the served, gone and installed columns, and for requests when no
        // counts are checked.
        const QStringList none;
        const QString productA = u"Product a"_s;

        // b is given as a plain path, and the row expects it to be requested once from the test
        // server.
        QTest::newRow("product with a dependency")
                << QStringList{ u"a.xml a@1.0 b.xml"_s, u"b.xml b@1.0"_s } << none << none << u"a.xml"_s
                << u"a@1.0 b@1.0"_s << u"- -"_s << QString() << QString() << false << u"a"_s << productA << false
                << QString() << QStringList{ u"a.xml:1"_s, u"b.xml:1"_s };
        // b depends back on a. Each path is still requested only once, so a URL already seen stops
        // the walk and does not fail it.
        QTest::newRow("cycle ends quietly")
                << QStringList{ u"a.xml a@1.0 b.xml"_s, u"b.xml b@1.0 a.xml"_s } << none << none << u"a.xml"_s
                << u"a@1.0 b@1.0"_s << u"- -"_s << QString() << QString() << false << u"a"_s << productA << false
                << QString() << QStringList{ u"a.xml:1"_s, u"b.xml:1"_s };
        // Online order is a, o, p, d. The optional o is followed to its own dependency p before
        // the next dependency d of a is taken.
        QTest::newRow("depth-first order with optional dependencies")
                << QStringList{ u"a.xml a@1.0 ?o.xml d.xml"_s, u"o.xml o@1.0 p.xml"_s, u"p.xml p@1.0"_s,
                       u"d.xml d@1.0"_s }
                << none << none << u"a.xml"_s << u"a@1.0 o@1.0 p@1.0 d@1.0"_s << u"- - - -"_s << QString() << QString()
                << false << u"a"_s << productA << false << QString() << QStringList();
        // Its required dependency q is missing: o goes with all it brought, d still comes.
        QTest::newRow("optional dependency missing deeper down")
                << QStringList{ u"a.xml a@1.0 ?o.xml d.xml"_s, u"o.xml o@1.0 p.xml q.xml"_s, u"p.xml p@1.0"_s,
                       u"q.xml q@1.0!"_s, u"d.xml d@1.0"_s }
                << none << none << u"a.xml"_s << u"a@1.0 d@1.0"_s << u"- -"_s << QString() << QString() << false
                << u"a"_s << productA << false << QString() << QStringList{ u"q.xml:1"_s, u"d.xml:1"_s };
        // p came with the forgotten branch first; the required dependency brings it back.
        QTest::newRow("forgotten branch does not hide what it visited")
                << QStringList{ u"a.xml a@1.0 ?o.xml p.xml"_s, u"o.xml o@1.0 p.xml q.xml"_s, u"p.xml p@1.0"_s,
                       u"q.xml q@1.0!"_s }
                << none << none << u"a.xml"_s << u"a@1.0 p@1.0"_s << u"- -"_s << QString() << QString() << false
                << u"a"_s << productA << false << QString() << QStringList{ u"p.xml:1"_s };
        // An optional dependency on an unknown product-id URL is dropped quietly. It leaves no
        // message and no "Missing product" line.
        QTest::newRow("optional unknown product id")
                << QStringList{ u"a.xml a@1.0 ?orvena-kavlo2:nowhere"_s } << none << none << u"a.xml"_s << u"a@1.0"_s
                << u"-"_s << QString() << QString() << false << u"a"_s << productA << false << QString()
                << QStringList();
        // d exists only for another platform. The required chain a, b, c, d therefore fails as a
        // whole: the online list is empty and the log names d.xml as missing.
        QTest::newRow("required dependency missing three levels down")
                << QStringList{ u"a.xml a@1.0 b.xml"_s, u"b.xml b@1.0 c.xml"_s, u"c.xml c@1.0 d.xml"_s,
                       u"d.xml d@1.0!"_s }
                << none << none << u"a.xml"_s << QString() << QString() << QString() << u"requirements"_s << false
                << u"a"_s << productA << false << u"d.xml"_s << QStringList{ u"d.xml:1"_s };
        // A required product-id URL that nothing resolves fails the product, and the log names the
        // product-id URL as missing.
        QTest::newRow("required unknown product id")
                << QStringList{ u"a.xml a@1.0 ?o.xml orvena-kavlo2:nowhere"_s, u"o.xml o@1.0"_s } << none << none
                << u"a.xml"_s << QString() << QString() << QString() << u"requirements"_s << false << u"a"_s << productA
                << false << u"orvena-kavlo2:nowhere"_s << QStringList();
        // The z element is marked for another platform, so z.xml is never fetched (0 requests)
        // while b.xml is fetched once.
        QTest::newRow("dependency of another platform is never requested")
                << QStringList{ u"a.xml a@1.0 ~z.xml b.xml"_s, u"b.xml b@1.0"_s, u"z.xml z@1.0"_s } << none << none
                << u"a.xml"_s << u"a@1.0 b@1.0"_s << u"- -"_s << QString() << QString() << false << u"a"_s << productA
                << false << QString() << QStringList{ u"z.xml:0"_s, u"b.xml:1"_s };
        // The second URL is looked up, but neither added nor followed.
        QTest::newRow("one product through two URLs")
                << QStringList{ u"a.xml a@1.0 b.xml b2.xml"_s, u"b.xml b@1.0"_s, u"b2.xml b@2.0 c.xml"_s,
                       u"c.xml c@1.0"_s }
                << none << none << u"a.xml"_s << u"a@1.0 b@1.0"_s << u"- -"_s << QString() << QString() << false
                << u"a"_s << productA << false << QString() << QStringList{ u"b2.xml:1"_s, u"c.xml:0"_s };
        // Nothing resolves and nothing is installed. The launcher is hidden, has no product id,
        // and takes its name from the URL's productName fragment.
        QTest::newRow("unknown product-id URL is hidden")
                << none << none << none << u"orvena-kavlo2:nowhere#productName=Nice"_s << QString() << QString()
                << QString() << u"requirements"_s << true << QString() << u"Nice"_s << false
                << u"orvena-kavlo2:nowhere"_s << QStringList();
        // The launched descriptor itself is for another platform. It is hidden and has no product
        // id, yet its name still comes from the descriptor. The fragment does not change the
        // outcome.
        QTest::newRow("own descriptor for another platform is hidden")
                << QStringList{ u"a.xml a@1.0!"_s } << none << none << u"a.xml#action=run&arg=1"_s << QString()
                << QString() << QString() << u"requirements"_s << true << QString() << productA << false << u"a.xml"_s
                << QStringList{ u"a.xml:1"_s };
        // The same foreign descriptor, but a copy is installed. It is not hidden, keeps its id and
        // runs offline, and the requirements message still comes with it.
        QTest::newRow("own descriptor for another platform, product installed")
                << QStringList{ u"a.xml a@1.0!"_s } << none << QStringList{ u"a@1.0"_s } << u"a.xml"_s << QString()
                << QString() << u"a@1.0"_s << u"requirements"_s << false << u"a"_s << productA << false << u"a.xml"_s
                << QStringList();
        // An optional dependency that answers 404 does not count as merely missing. It fails the
        // whole online pass with the check message that names it.
        QTest::newRow("404 of an optional dependency fails the online pass")
                << QStringList{ u"a.xml a@1.0 ?gone.xml"_s } << none << none << u"a.xml"_s << QString() << QString()
                << QString() << u"check:gone.xml"_s << false << u"a"_s << productA << false << QString()
                << QStringList{ u"gone.xml:1"_s };
        // A bad signature on an optional dependency fails the online pass just as a 404 does.
        // Nothing else is listed.
        QTest::newRow("optional dependency with a spoiled signature")
                << QStringList{ u"a.xml a@1.0 ?bad.xml"_s, u"bad.xml bad@1.0*"_s } << none << none << u"a.xml"_s
                << QString() << QString() << QString() << u"check:bad.xml"_s << false << u"a"_s << productA << false
                << QString() << QStringList();
        // The same failure with the required dependency, but both products are installed, so the
        // offline list still offers them.
        QTest::newRow("required dependency with a spoiled signature")
                << QStringList{ u"a.xml a@1.0 bad.xml"_s, u"bad.xml bad@1.0*"_s } << none
                << QStringList{ u"a@1.0 bad"_s, u"bad@1.0"_s } << u"a.xml"_s << QString() << QString()
                << u"a@1.0 bad@1.0"_s << u"check:bad.xml"_s << false << u"a"_s << productA << false << QString()
                << QStringList();
        // The installed 1.0 does not match the offered 2.0. It shows only in the offline list, and
        // isInstalled stays false.
        QTest::newRow("installed in an older version")
                << QStringList{ u"a.xml a@2.0"_s } << none << QStringList{ u"a@1.0"_s } << u"a.xml"_s << u"a@2.0"_s
                << u"-"_s << u"a@1.0"_s << QString() << false << u"a"_s << productA << false << QString()
                << QStringList();
        QTest::newRow("installed in the offered versions")
                << QStringList{ u"a.xml a@2.0 b.xml"_s, u"b.xml b@1.0"_s } << none
                << QStringList{ u"a@2.0 b"_s, u"b@1.0"_s, u"a@1.0"_s, u"b@0.9"_s } << u"a.xml"_s << u"a@2.0 b@1.0"_s
                << u"2.0 1.0"_s << u"a@2.0 b@1.0"_s << QString() << false << u"a"_s << productA << true << QString()
                << QStringList();
        // An installed 3.0 is no match for the offered 2.0 ("-" in onlineInstalled), yet it is
        // what runs offline.
        QTest::newRow("newer version installed than offered")
                << QStringList{ u"a.xml a@2.0"_s } << none << QStringList{ u"a@3.0"_s } << u"a.xml"_s << u"a@2.0"_s
                << u"-"_s << u"a@3.0"_s << QString() << false << u"a"_s << productA << false << QString()
                << QStringList();
        QTest::newRow("required dependency not installed")
                << QStringList{ u"a.xml a@2.0 b.xml"_s, u"b.xml b@1.0"_s } << none << QStringList{ u"a@2.0 b"_s }
                << u"a.xml"_s << u"a@2.0 b@1.0"_s << u"2.0 -"_s << QString() << QString() << false << u"a"_s << productA
                << false << QString() << QStringList();
        // An optional dependency that is not installed stops neither the offline run nor
        // isInstalled.
        QTest::newRow("optional dependency not installed")
                << QStringList{ u"a.xml a@2.0"_s } << none << QStringList{ u"a@2.0 ?b"_s } << u"a.xml"_s << u"a@2.0"_s
                << u"2.0"_s << u"a@2.0"_s << QString() << false << u"a"_s << productA << true << QString()
                << QStringList();
        // Nothing known online: the newest installed versions run.
        QTest::newRow("product-id URL of an installed product")
                << none << none << QStringList{ u"a@1.0 b"_s, u"a@0.9"_s, u"b@1.0"_s, u"b@1.1"_s }
                << u"orvena-kavlo2:sk.orvena.a#action=run"_s << QString() << QString() << u"a@1.0 b@1.1"_s
                << u"requirements"_s << false << u"a"_s << productA << false << u"orvena-kavlo2:sk.orvena.a"_s
                << QStringList();
        // Both descriptors are fetched once and then taken off the server. a.xml is requested
        // again and fails with the check message, and the installed copies run offline.
        QTest::newRow("server gone, installed copies run offline")
                << QStringList{ u"a.xml a@1.0 b.xml"_s, u"b.xml b@1.0"_s } << QStringList{ u"a.xml"_s, u"b.xml"_s }
                << QStringList{ u"a@1.0 b"_s, u"b@1.0"_s } << u"a.xml"_s << QString() << QString() << u"a@1.0 b@1.0"_s
                << u"check:a.xml"_s << false << u"a"_s << productA << false << QString() << QStringList{ u"a.xml:1"_s };
    }

    // Each row builds its world, prepares one launcher for the row's URL, then checks the lists,
    // flags, messages, log line and request counts.
    void resolves()
    {
        QFETCH(QStringList, served);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, installed);
        QFETCH(QString, url);
        QFETCH(QString, online);
        QFETCH(QString, onlineInstalled);
        QFETCH(QString, offline);
        QFETCH(QString, message);
        QFETCH(bool, hidden);
        QFETCH(QString, productId);
        QFETCH(QString, name);
        QFETCH(bool, isInstalled);
        QFETCH(QString, missing);
        QFETCH(QStringList, requests);

        serve(served);
        takeAway(gone);
        for (const QString &entry : installed)
            install(entry);
        // The log is cleared only once the world is built, so takeAway's own fetches leave no
        // lines that could be taken for the launcher's.
        m_log->clear();

        const std::unique_ptr<VexoLauncher> launcher = prepared(productUrl(url));
        QCOMPARE(describe(launcher->getOnlineVexoFiles()), online);
        QCOMPARE(versions(launcher->getOnlineInstalledVexoFiles()), onlineInstalled);
        QCOMPARE(describe(launcher->getOfflineVexoFiles()), offline);
        QCOMPARE(launcher->isHidden(), hidden);
        // An empty productId column means the launcher must report a null id. Any other value is
        // compared with idPrefix in front.
        QCOMPARE(launcher->getProuctId(), productId.isEmpty() ? QString() : idPrefix + productId);
        QCOMPARE(launcher->getProductName(), name);
        QCOMPARE(launcher->getProductUrl(), productUrl(url));
        QCOMPARE(launcher->isInstalled(), isInstalled);
        // Installation is offered exactly when the online list is not empty, and an offline run
        // exactly when the offline list is not empty.
        QCOMPARE(launcher->isInstallationAvailable(), !online.isEmpty());
        QCOMPARE(launcher->isOfflineAvailable(), !offline.isEmpty());

        // No row here expects advice, whatever the message.
        QVERIFY(launcher->getMessage().advice().isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(launcher->getMessage().toString(), QString());
        } else if (message == u"requirements"_s) {
            QCOMPARE(launcher->getMessage().toString(), requirementsText);
        } else {
            // The reason is the user message of the lookup that failed.
            const QUrl failing = productUrl(message.section(u':', 1));
            Result<PVexoFile> failure;
            kavlo::test::runOnWorkerThread([&] { failure = VexoManager::instance()->getOnlineVexoFile(failing); });
            QVERIFY(failure.isError());
            const QString reason = failure.findUserMessage().toString();
            QVERIFY(!reason.trimmed().isEmpty());
            QCOMPARE(launcher->getMessage().toString(), checkText + u"\nDôvod: "_s + reason);
            // The chain as the lookup gave it.
            QCOMPARE(launcher->getDevMessage(), failure.trace());
        }
        // Only a failed lookup leaves a developer message. Success and requirements rows must
        // leave it null.
        if (!message.startsWith(u"check:"_s))
            QCOMPARE(launcher->getDevMessage(), QString());

        const QStringList missingLines = m_log->messages().filter(u"Missing product"_s);
        if (missing.isEmpty()) {
            QCOMPARE(missingLines, QStringList());
        } else {
            // Exactly one "Missing product" line. It must end with the missing URL and begin with
            // the launched URL in square brackets.
            QCOMPARE(missingLines.size(), 1);
            const QString expected = productUrl(missing).toString();
            QVERIFY2(missingLines.first().endsWith(u"Missing product "_s + expected), qPrintable(missingLines.first()));
            QVERIFY2(missingLines.first().startsWith(u"["_s + productUrl(url).toString() + u"]"_s),
                    qPrintable(missingLines.first()));
        }

        // Each "path:count" entry is split at the first ':'. For example, "z.xml:0" checks that
        // "/z.xml" was never requested. Paths that are not listed are not checked.
        for (const QString &request : requests) {
            const QString path = u"/"_s + request.section(u':', 0, 0);
            QCOMPARE(m_server->requests(path).size(), request.section(u':', 1).toInt());
        }
    }

    void actionComesFromTheFragment_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("action");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("plain") << u"action=run"_s << u"run"_s;
        // The percent-encoded "%26" becomes part of the action's value and does not start a new
        // pair. The action also need not be the fragment's first pair.
        QTest::newRow("encoded") << u"productName=A&action=sign%20now%26more"_s << u"sign now&more"_s;
    }

    void actionComesFromTheFragment()
    {
        QFETCH(QString, fragment);
        QFETCH(QString, action);
        serve({ u"a.xml a@1.0"_s });
        QUrl url = productUrl(u"a.xml"_s);
        // Only when the fragment is non-null is it set, so the "none" row launches a URL with no
        // fragment at all and expects a null action. TolerantMode keeps the given percent-encoding
        // for the launcher to decode.
        if (!fragment.isNull())
            url.setFragment(fragment, QUrl::TolerantMode);
        const std::unique_ptr<VexoLauncher> launcher = prepared(url);
        QCOMPARE(launcher->getAction(), action);
        QCOMPARE(describe(launcher->getOnlineVexoFiles()), u"a@1.0"_s);
        // The fragment does not reach the server.
        QCOMPARE(m_server->requests(u"/a.xml"_s).size(), 1);
    }

    // Each run starts over: what an earlier one found or reported does not linger.
    void preparingAgainStartsOver()
    {
        // a requires b.xml, which is not served yet, so the first prepare fails with the check
        // message and a developer message.
        serve({ u"a.xml a@1.0 b.xml"_s });
        const std::unique_ptr<VexoLauncher> launcher = prepared(productUrl(u"a.xml"_s));
        QVERIFY(launcher->getMessage().toString().startsWith(checkText));
        QVERIFY(!launcher->getDevMessage().isEmpty());

        // Now that b is served and the manager's cache is cleared, a second prepare on the same
        // launcher has to look both descriptors up again.
        serve({ u"b.xml b@1.0"_s });
        VexoManager::instance()->clearCache();
        Result<> again;
        kavlo::test::runOnWorkerThread([&] { again = launcher->prepare(); });
        QVERIFY(again.isSuccess());
        QCOMPARE(describe(launcher->getOnlineVexoFiles()), u"a@1.0 b@1.0"_s);
        QCOMPARE(versions(launcher->getOnlineInstalledVexoFiles()), u"- -"_s);
        // An empty message and hidden set to false show that nothing from the failed run survived.
        QVERIFY(launcher->getMessage().isEmpty());
        QVERIFY(!launcher->isHidden());
    }

    // While a resolver keeps installed descriptors, their version folders cannot be moved away.
    void installedDescriptorsKeepTheirFoldersInUse()
    {
        serve({ u"a.xml a@2.0"_s });
        // Two installed versions, with only 2.0 matching what is served. The launcher should hold
        // the 2.0 copy alone.
        install(u"a@1.0"_s);
        install(u"a@2.0"_s);
        std::unique_ptr<VexoLauncher> launcher = prepared(productUrl(u"a.xml"_s));
        QVERIFY(launcher->isInstalled());
        // The installation manager's cache is cleared, so whatever still holds the 2.0 folder is
        // the launcher.
        InstallationManager::instance()->clearCache();

        const QString folder
                = InstallationManager::instance()->dirProductByIdAndVersion(idPrefix + u"a"_s, QVersionNumber(2, 0));
        const QString away = folder + u".away"_s;
        // The call succeeds with false, which means the folder is in use and was not moved.
        Result<bool> moved = LockManager::instance()->moveDir(folder, away);
        QVERIFY(moved.isSuccess());
        QVERIFY(!moved.value);
        // The version it does not hold is free.
        const QString older
                = InstallationManager::instance()->dirProductByIdAndVersion(idPrefix + u"a"_s, QVersionNumber(1, 0));
        // The 1.0 folder, which the launcher does not hold, moves at once.
        moved = LockManager::instance()->moveDir(older, older + u".away"_s);
        QVERIFY(moved.isSuccess());
        QVERIFY(moved.value);

        // Destroying the launcher releases its descriptors, and the 2.0 folder can then be moved
        // too.
        launcher.reset();
        moved = LockManager::instance()->moveDir(folder, away);
        QVERIFY(moved.isSuccess());
        QVERIFY(moved.value);
    }

    // An installed copy that cannot be looked at (its use lock is refused) is not taken for a missing one: no
    // installation is offered, and the candidate says why. Runs last: it shuts the lock manager down.
    void unreadableInstalledCopyIsNotOfferedForInstalling()
    {
        serve({ u"a.xml a@2.0"_s });
        install(u"a@2.0"_s);
        InstallationManager::instance()->clearCache();
        // After the shutdown, every use lock is refused. That is why this test has to stay last in
        // the class.
        LockManager::shutdown();
        std::unique_ptr<VexoLauncher> launcher = prepared(productUrl(u"a.xml"_s));
        // The online lookup does not need a use lock, so it still succeeds.
        QCOMPARE(describe(launcher->getOnlineVexoFiles()), u"a@2.0"_s);
        QVERIFY(!launcher->isInstalled());
        // The installed copy could not be checked, so installation is not offered. The user
        // message explains this, and the developer message carries the refused lock.
        QVERIFY(!launcher->isInstallationAvailable());
        QVERIFY(!launcher->isHidden());
        const QString message = launcher->getMessage().toString();
        QVERIFY2(message.startsWith(u"Nepodarilo sa zistiť, či je aplikácia nainštalovaná."_s), qPrintable(message));
        QVERIFY2(launcher->getDevMessage().contains(u"Could not acquire use lock"_s),
                qPrintable(launcher->getDevMessage()));
    }
};

KAVLO_TEST_MAIN(TestVexoLauncher)
#include "tst_vexolauncher.moc"
