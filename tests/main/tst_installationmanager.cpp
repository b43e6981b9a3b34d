/*
 * Tests the InstallationManager singleton against the products folder under the configuration
 * folder. It covers how product ids map to product, version and descriptor paths, and which ids
 * map to nothing. It checks how version folder names parse and how installed descriptors are
 * found, chosen by newest version, and cached. It also checks that bad ids neither find nor create
 * anything. Before each test, init() clears the manager's cache and deletes the products folder,
 * because the singleton's cache otherwise outlives the folders it describes.
 */
#include "installationmanager.h"
#include "locations.h"
#include "testsupport.h"
#include "urlutils.h"
#include "xmldocument.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace Qt::StringLiterals;
using kavlo::test::writeFile;

namespace {

// Builds a minimal descriptor with id, version and name. Both %1 placeholders take the
// HTML-escaped id, and the version goes in unescaped.
QByteArray offlineCopy(const QString &id, const QString &version)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData><v:Information>"
           "<v:Id>%1</v:Id><v:Version>%2</v:Version><v:Name>Product %1</v:Name>"
           "</v:Information></v:SignedData></v:Vexo>\n"_s.arg(id.toHtmlEscaped(), version)
                   .toUtf8();
}

QString products()
{
    return Locations::dirConfig() + u"/products"_s;
}

// Every entry below the home folder but the lock and settings databases, which other lookups may touch.
QStringList tree()
{
    QStringList entries;
    QDirIterator it(kavlo::test::homeDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Matching is by substring, so any path that contains these names is left out of the
        // snapshot.
        if (!path.contains(u"/lock.sqlite"_s) && !path.contains(u"/database.sqlite"_s))
            entries.append(path);
    }
    // Sorting makes two snapshots comparable whatever order the iterator walks in.
    entries.sort();
    return entries;
}

} // namespace

class TestInstallationManager : public QObject
{
    Q_OBJECT

private slots:
    // Descriptor parsing in the tests below needs XmlDocument::init to have succeeded first.
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void init()
    {
        InstallationManager::instance()->clearCache();
        QDir(products()).removeRecursively();
    }

    void instanceIsOne() { QCOMPARE(InstallationManager::instance(), InstallationManager::instance()); }

    void paths_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("productDir"); // below the products folder; empty: names no product
        QTest::addColumn<QString>("descriptor"); // below the products folder, for version 1.2

        // The product folder drops slashes and backslashes from the id. The descriptor file name
        // keeps the raw id below the version folder, so "a/b\\c" gives folder "abc" and file
        // "a/b\\c.xml".
        QTest::newRow("plain") << u"sk.orvena.app"_s << u"sk.orvena.app"_s << u"sk.orvena.app/1.2/sk.orvena.app.xml"_s;
        QTest::newRow("slash and backslash") << u"a/b\\c"_s << u"abc"_s << u"abc/1.2/a/b\\c.xml"_s;
        // Stripping "./.." gives "...", which is neither "." nor "..", so it is accepted. The file
        // "./...xml" cleans to "...xml".
        QTest::newRow("dots around a slash") << u"./.."_s << u"..."_s << u".../1.2/...xml"_s;
        // The file "a/../b.xml" resolves to "b.xml" inside the version folder, and the expected
        // path is the cleaned form.
        QTest::newRow("inner step up stays inside") << u"a/../b"_s << u"a..b"_s << u"a..b/1.2/b.xml"_s;
        QTest::newRow("empty") << QString() << QString() << QString();
        // Ids whose stripped form is empty, "." or "..", or that contain any control character,
        // map to no path at all.
        QTest::newRow("slashes only") << u"/\\/"_s << QString() << QString();
        QTest::newRow("dot") << u"."_s << QString() << QString();
        QTest::newRow("dot dot") << u".."_s << QString() << QString();
        QTest::newRow("dot slash dot") << u"./."_s << QString() << QString();
        QTest::newRow("dot dot backslash") << u"..\\"_s << QString() << QString();
        QTest::newRow("slash dot dot") << u"/.."_s << QString() << QString();
        QTest::newRow("newline") << u"app\n"_s << QString() << QString();
        QTest::newRow("tab") << u"a\tb"_s << QString() << QString();
        QTest::newRow("nul") << u"a"_s + QChar(u'\0') + u"b"_s << QString() << QString();
        QTest::newRow("delete") << u"a\x7f"_s << QString() << QString();
        QTest::newRow("C1 control") << u"a"_s + QChar(char16_t(0x85)) << QString() << QString();
        // The folder "....x" is valid, but "../../x.xml" from ".../1.2" resolves to the products
        // folder itself, outside the version folder, so no descriptor path is given.
        QTest::newRow("file leaves its version folder") << u"../../x"_s << u"....x"_s << QString();
        QTest::newRow("file climbs to the store") << u"../../../../x"_s << u"........x"_s << QString();
    }

    void paths()
    {
        QFETCH(QString, id);
        QFETCH(QString, productDir);
        QFETCH(QString, descriptor);
        InstallationManager *manager = InstallationManager::instance();
        QCOMPARE(manager->dirProducts(), products());

        // For example, "plain" expects products() + "/sk.orvena.app", then "/1.2" appended for the
        // version folder.
        const QString expectedDir = productDir.isEmpty() ? QString() : products() + u"/"_s + productDir;
        QCOMPARE(manager->dirProductById(id), expectedDir);
        QCOMPARE(manager->dirProductByIdAndVersion(id, QVersionNumber(1, 2)),
                expectedDir.isEmpty() ? QString() : expectedDir + u"/1.2"_s);
        QCOMPARE(manager->fileOfflineDescriptor(id, QVersionNumber(1, 2)),
                descriptor.isEmpty() ? QString() : products() + u"/"_s + descriptor);
        // A null version yields no version folder and no descriptor, even for a valid id.
        QCOMPARE(manager->dirProductByIdAndVersion(u"app"_s, QVersionNumber()), QString());
        QCOMPARE(manager->fileOfflineDescriptor(u"app"_s, QVersionNumber()), QString());
    }

    void parseVersionNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVersionNumber>("version");
        QTest::newRow("three") << u"1.4.2"_s << QVersionNumber(1, 4, 2);
        QTest::newRow("one") << u"2"_s << QVersionNumber(2);
        // Leading zeros are read numerically, so "01.4" becomes 1.4.
        QTest::newRow("leading zero") << u"01.4"_s << QVersionNumber(1, 4);
        QTest::newRow("suffix") << u"1.4.2-beta"_s << QVersionNumber();
        QTest::newRow("trailing dot") << u"1.4.2."_s << QVersionNumber();
        // In-progress installation and removal folders carry extra segments and parse as no
        // version.
        QTest::newRow("installation in progress") << u"1.4.2.a1B2c3.tmp"_s << QVersionNumber();
        QTest::newRow("removal") << u"1.4.2.a1B2c3.del.del"_s << QVersionNumber();
        QTest::newRow("empty") << QString() << QVersionNumber();
        QTest::newRow("letters") << u"abc"_s << QVersionNumber();
    }

    void parseVersionNumber()
    {
        QFETCH(QString, name);
        QFETCH(QVersionNumber, version);
        QCOMPARE(::parseVersionNumber(name), version);
    }

    void versionsAndNewest()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString product = manager->dirProductById(u"sk.orvena.app"_s);
        QCOMPARE(manager->listVersions(product), QList<QVersionNumber>());
        QCOMPARE(manager->findLatestInstalledProductVersion(u"sk.orvena.app"_s), QVersionNumber());

        // ".2.0" and the .tmp folder parse as nothing, so only four names count as versions.
        for (const QString &name : { u"1.9"_s, u"1.10"_s, u"1.10.0"_s, u"1.10.0.Ab12cD.tmp"_s, u"01.4"_s, u".2.0"_s })
            QVERIFY(QDir().mkpath(product + u"/"_s + name));
        // A plain file named like a version is skipped; otherwise 3.0 would be the newest.
        writeFile(product + u"/3.0"_s, "a file, not a version folder");
        // Listing order is by name, letter case ignored: 01.4, 1.10, 1.10.0, 1.9.
        const QList<QVersionNumber> expected{ QVersionNumber(1, 4), QVersionNumber(1, 10), QVersionNumber(1, 10, 0),
            QVersionNumber(1, 9) };
        QCOMPARE(manager->listVersions(product), expected);
        // 1.10.0 wins: 1.10 is above 1.9 numerically, and 1.10.0 is above its prefix 1.10.
        QCOMPARE(manager->findLatestInstalledProductVersion(u"sk.orvena.app"_s), QVersionNumber(1, 10, 0));

        // A link to a folder counts as a version folder.
        const QString elsewhere = kavlo::test::homeDir() + u"/elsewhere"_s;
        QVERIFY(QDir().mkpath(elsewhere));
        // The link named 4.1 points at a folder and so becomes the newest version.
        QVERIFY(QFile::link(elsewhere, product + u"/4.1"_s));
        QCOMPARE(manager->findLatestInstalledProductVersion(u"sk.orvena.app"_s), QVersionNumber(4, 1));
    }

    void installedLookup()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.app"_s;

        // No products folder at all.
        Result<PVexoFile> none = manager->getInstalledVexoFileById(id, QVersionNumber());
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isNull());

        // A version folder without its descriptor, then with it.
        QVERIFY(QDir().mkpath(manager->dirProductByIdAndVersion(id, QVersionNumber(1, 0))));
        none = manager->getInstalledVexoFileById(id, QVersionNumber(1, 0));
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isNull());
        writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(1, 0)), offlineCopy(id, u"1.0"_s));
        writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(2, 0)), offlineCopy(id, u"2.0"_s));

        const Result<PVexoFile> one = manager->getInstalledVexoFileById(id, QVersionNumber(1, 0));
        QVERIFY2(one.isSuccess(), qPrintable(one.trace()));
        QVERIFY(one.value);
        QCOMPARE(one.value->version(), QVersionNumber(1, 0));
        // The parsed descriptor reports its own version folder as the installation folder.
        QCOMPARE(one.value->instalationDir(), manager->dirProductByIdAndVersion(id, QVersionNumber(1, 0)));

        // A null version picks the newest installed descriptor, here 2.0.
        const Result<PVexoFile> newest = manager->getInstalledVexoFileById(id, QVersionNumber());
        QVERIFY(newest.isSuccess());
        QVERIFY(newest.value);
        QCOMPARE(newest.value->version(), QVersionNumber(2, 0));

        // Cached until cleared: the same object each time.
        QCOMPARE(manager->getInstalledVexoFileById(id, QVersionNumber(2, 0)).value, newest.value);
        QCOMPARE(manager->getInstalledVexoFileById(id, QVersionNumber()).value, newest.value);
        manager->clearCache();
        const PVexoFile reloaded = manager->getInstalledVexoFileById(id, QVersionNumber(2, 0)).value;
        QVERIFY(reloaded);
        // After clearCache the descriptor is parsed again into a new object.
        QVERIFY(reloaded != newest.value);

        // The folder 01.4 is listed as 1.4, but the lookup of 1.4 looks in the folder named 1.4.
        writeFile(manager->dirProductById(id) + u"/01.4/"_s + id + u".xml"_s, offlineCopy(id, u"1.4"_s));
        none = manager->getInstalledVexoFileById(id, QVersionNumber(1, 4));
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isNull());
    }

    void brokenCopyIsNotCached()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.broken"_s;
        const QString file = manager->fileOfflineDescriptor(id, QVersionNumber(1, 0));
        // Truncated XML makes both the newest-version lookup and the explicit lookup fail.
        writeFile(file, "<Vexo><SignedData>");
        QVERIFY(manager->getInstalledVexoFileById(id, QVersionNumber()).isError());
        QVERIFY(manager->getInstalledVexoFileById(id, QVersionNumber(1, 0)).isError());

        // Once the file is repaired the lookup succeeds, so the failed parse was not cached.
        writeFile(file, offlineCopy(id, u"1.0"_s));
        const Result<PVexoFile> mended = manager->getInstalledVexoFileById(id, QVersionNumber(1, 0));
        QVERIFY2(mended.isSuccess(), qPrintable(mended.trace()));
        QVERIFY(mended.value);
        QCOMPARE(mended.value->id(), id);
    }

    void slashesInId()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"org/app\\x"_s;
        // Here the folder is "orgappx". The raw id puts the descriptor in a subfolder "org" as
        // file "app\\x.xml", since a backslash is an ordinary name character here.
        writeFile(products() + u"/orgappx/3.1/org/app\\x.xml"_s, offlineCopy(id, u"3.1"_s));
        const Result<PVexoFile> found = manager->getInstalledVexoFileById(id, QVersionNumber());
        QVERIFY2(found.isSuccess(), qPrintable(found.trace()));
        QVERIFY(found.value);
        QCOMPARE(found.value->id(), id);
    }

    void badIdsFindAndCreateNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("slash") << u"/"_s;
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("dot dot") << u".."_s;
        QTest::newRow("dot dot with slashes") << u"/../"_s;
        QTest::newRow("control character") << u"sk.orvena.app\r"_s;
        QTest::newRow("climbing file") << u"../../../x"_s;
    }

    void badIdsFindAndCreateNothing()
    {
        QFETCH(QString, id);
        InstallationManager *manager = InstallationManager::instance();

        // Descriptors where a careless join of the id would look: the products folder as a product, the
        // configuration folder, the store of the same id without the control character, and the file that
        // "../../../x" climbs to from a version folder that exists.
        writeFile(products() + u"/1.0/.xml"_s, offlineCopy(QString(), u"1.0"_s));
        writeFile(products() + u"/1.0/..xml"_s, offlineCopy(u"."_s, u"1.0"_s));
        // ".." joined carelessly climbs to the configuration folder, where "...xml" is that id
        // plus ".xml".
        writeFile(Locations::dirConfig() + u"/1.0/...xml"_s, offlineCopy(u".."_s, u"1.0"_s));
        writeFile(manager->fileOfflineDescriptor(u"sk.orvena.app"_s, QVersionNumber(1, 0)),
                offlineCopy(u"sk.orvena.app"_s, u"1.0"_s));
        // "../../../x" strips to "......x". With a 1.0 folder there, its raw file name resolves to
        // the configuration folder's x.xml, written next.
        QVERIFY(QDir().mkpath(products() + u"/......x/1.0"_s));
        writeFile(Locations::dirConfig() + u"/x.xml"_s, offlineCopy(u"../../../x"_s, u"1.0"_s));
        const QStringList before = tree();

        // Both the newest lookup and the explicit 1.0 lookup must succeed with nothing found, not
        // fail.
        for (const QVersionNumber &version : { QVersionNumber(), QVersionNumber(1, 0) }) {
            const Result<PVexoFile> found = manager->getInstalledVexoFileById(id, version);
            QVERIFY(found.isSuccess());
            QVERIFY(found.value.isNull());
        }
        // Only ids that name no product are checked here. "../../../x" has the folder "......x"
        // with 1.0 in it and would list that version.
        if (manager->dirProductById(id).isEmpty())
            QCOMPARE(manager->findLatestInstalledProductVersion(id), QVersionNumber());
        // An identical tree shows the lookups wrote no folder or file anywhere under the home
        // folder.
        QCOMPARE(tree(), before);
        // init() only clears the products folder, so decoys outside it are removed here.
        QDir(Locations::dirConfig() + u"/1.0"_s).removeRecursively();
        QFile::remove(Locations::dirConfig() + u"/x.xml"_s);
    }

    void externalFindsNothing_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("product-id") << QUrl(u"orvena-kavlo2:sk.orvena.app:1.0#action=run"_s);
        QTest::newRow("web") << QUrl(u"https://127.0.0.1/app.xml"_s);
        QTest::newRow("page link") << QUrl(u"orvena-kavlo2s://127.0.0.1/app.xml"_s);
        QTest::newRow("empty") << QUrl();
    }

    void externalFindsNothing()
    {
        QFETCH(QUrl, url);
        InstallationManager *manager = InstallationManager::instance();
        // Even with the product installed: external products are a separate source.
        const QString id = UrlUtils::getProductId(url);
        if (!id.isEmpty())
            writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(1, 0)), offlineCopy(id, u"1.0"_s));
        // A second call checks that a repeated lookup also yields nothing.
        for (int i = 0; i < 2; ++i) {
            const Result<PVexoFile> external = manager->getExternalVexoFile(url);
            QVERIFY(external.isSuccess());
            QVERIFY(external.value.isNull());
        }
    }
};

KAVLO_TEST_MAIN(TestInstallationManager)
#include "tst_installationmanager.moc"
