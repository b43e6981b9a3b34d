/*
 * Tests the single manager that maps product ids to folders in the products store under the
 * configuration folder, lists installed products and versions, and loads offline descriptor copies
 * into a shared cache. init clears that cache and deletes the store, so each test starts with
 * fresh lookups and an empty store. The path rows fix how an id is cleaned into a folder name and
 * which ids name no folder at all. Other tests cover strict parsing of version-folder names, how
 * errors and empty results differ, the use lock a cached version holds on its folder, lookups
 * racing cache clears across threads, and URLs handed to the lookup for external products.
 */
#include "descriptor/xml/xmldocument.h"
#include "foundation/locations.h"
#include "foundation/lockmanager.h"
#include "install/installationmanager.h"
#include "messagecapture.h"
#include "network/urlutils.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using kavlo::test::writeFile;

namespace {

// Builds a minimal descriptor holding an id, a version and a name. The id is HTML-escaped in both
// places it appears; the version is inserted as given.
QByteArray offlineCopy(const QString &id, const QString &version)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData><v:Information>"
           "<v:Id>%1</v:Id><v:Version>%2</v:Version><v:Name>Product %1</v:Name>"
           "</v:Information></v:SignedData></v:Vexo>\n"_s.arg(id.toHtmlEscaped(), version)
                   .toUtf8();
}

// Where the tests expect dirProducts to point.
QString products()
{
    return Locations::dirConfig() + u"/products"_s;
}

// Every entry below the home folder but the lock and settings databases, which other lookups may touch.
QStringList tree()
{
    // Entries are sorted so that two snapshots compare equal whatever order the iterator yields
    // them in; System also lists special entries such as broken links.
    QStringList entries;
    QDirIterator it(kavlo::test::homeDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(u"/lock.sqlite"_s) && !path.contains(u"/database.sqlite"_s))
            entries.append(path);
    }
    entries.sort();
    return entries;
}

} // namespace

class TestInstallationManager : public QObject
{
    Q_OBJECT

private slots:
    // Descriptor parsing below needs the XML layer set up once, before any test runs.
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void init()
    {
        // Drops the descriptors earlier tests loaded, together with the use locks they hold on
        // version folders.
        InstallationManager::instance()->clearCache();
        QDir(products()).removeRecursively();
    }

    void instanceIsOne() { QCOMPARE(InstallationManager::instance(), InstallationManager::instance()); }

    void paths_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("productDir"); // below the products folder; empty: names no product
        QTest::addColumn<QString>("descriptor"); // below the products folder, for version 1.2

        QTest::newRow("plain") << u"sk.orvena.app"_s << u"sk.orvena.app"_s << u"sk.orvena.app/1.2/sk.orvena.app.xml"_s;
        // The copy is named after the product folder: nothing in the id can lead out of the version folder.
        QTest::newRow("slash and backslash") << u"a/b\\c"_s << u"abc"_s << u"abc/1.2/abc.xml"_s;
        // A folder name beginning with a dot would be hidden from every listing of the store.
        QTest::newRow("dots around a slash") << u"./.."_s << QString() << QString();
        // Removing the slashes leaves "a..b", which does not begin with a dot and so is accepted.
        QTest::newRow("inner step up") << u"a/../b"_s << u"a..b"_s << u"a..b/1.2/a..b.xml"_s;
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("slashes only") << u"/\\/"_s << QString() << QString();
        QTest::newRow("dot") << u"."_s << QString() << QString();
        QTest::newRow("dot dot") << u".."_s << QString() << QString();
        QTest::newRow("dot slash dot") << u"./."_s << QString() << QString();
        QTest::newRow("dot dot backslash") << u"..\\"_s << QString() << QString();
        QTest::newRow("slash dot dot") << u"/.."_s << QString() << QString();
        // Control characters make the id refused rather than being removed from it.
        QTest::newRow("newline") << u"app\n"_s << QString() << QString();
        QTest::newRow("tab") << u"a\tb"_s << QString() << QString();
        QTest::newRow("nul") << u"a"_s + QChar(u'\0') + u"b"_s << QString() << QString();
        QTest::newRow("delete") << u"a\x7f"_s << QString() << QString();
        QTest::newRow("C1 control") << u"a"_s + QChar(char16_t(0x85)) << QString() << QString();
        // Without its slashes this would be "....x", which begins with a dot and so is refused.
        QTest::newRow("steps up") << u"../../x"_s << QString() << QString();
        QTest::newRow("hidden") << u".app"_s << QString() << QString();
        // Names the clean-up takes for leftovers of installations and removals; the letter case counts.
        QTest::newRow("ends in .del") << u"sk.orvena.app.del"_s << QString() << QString();
        QTest::newRow("ends in .tmp") << u"sk.orvena.app.tmp"_s << QString() << QString();
        // The leftover suffixes are matched with letter case, so ".TMP" is an ordinary name.
        QTest::newRow("ends in .TMP") << u"sk.orvena.app.TMP"_s << u"sk.orvena.app.TMP"_s
                                      << u"sk.orvena.app.TMP/1.2/sk.orvena.app.TMP.xml"_s;
        // ".del" is refused only as the end of the name.
        QTest::newRow("inner .del") << u"sk.orvena.del.app"_s << u"sk.orvena.del.app"_s
                                    << u"sk.orvena.del.app/1.2/sk.orvena.del.app.xml"_s;
    }

    void paths()
    {
        QFETCH(QString, id);
        QFETCH(QString, productDir);
        QFETCH(QString, descriptor);
        InstallationManager *manager = InstallationManager::instance();
        QCOMPARE(manager->dirProducts(), products());

        // An empty productDir row means every path derived from the id must be empty as well.
        const QString expectedDir = productDir.isEmpty() ? QString() : products() + u"/"_s + productDir;
        QCOMPARE(manager->dirProductById(id), expectedDir);
        QCOMPARE(manager->dirProductByIdAndVersion(id, QVersionNumber(1, 2)),
                expectedDir.isEmpty() ? QString() : expectedDir + u"/1.2"_s);
        QCOMPARE(manager->fileOfflineDescriptor(id, QVersionNumber(1, 2)),
                descriptor.isEmpty() ? QString() : products() + u"/"_s + descriptor);
        // A null version yields no version folder and no descriptor, even for an acceptable id.
        QCOMPARE(manager->dirProductByIdAndVersion(u"app"_s, QVersionNumber()), QString());
        QCOMPARE(manager->fileOfflineDescriptor(u"app"_s, QVersionNumber()), QString());
    }

    void parseVersionNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVersionNumber>("version");
        // Accepted names are dot-separated decimal segments without leading zeros; "0" on its own
        // is allowed.
        QTest::newRow("three") << u"1.4.2"_s << QVersionNumber(1, 4, 2);
        QTest::newRow("one") << u"2"_s << QVersionNumber(2);
        // Only the text a version is looked up by counts.
        QTest::newRow("leading zero") << u"01.4"_s << QVersionNumber();
        QTest::newRow("inner leading zero") << u"1.04"_s << QVersionNumber();
        QTest::newRow("zero") << u"0"_s << QVersionNumber(0);
        QTest::newRow("sign") << u"+1.4"_s << QVersionNumber();
        QTest::newRow("blank") << u" 1.4"_s << QVersionNumber();
        // A segment too large for the number type makes the whole name invalid.
        QTest::newRow("segment out of range") << u"1.99999999999"_s << QVersionNumber();
        QTest::newRow("suffix") << u"1.4.2-beta"_s << QVersionNumber();
        QTest::newRow("trailing dot") << u"1.4.2."_s << QVersionNumber();
        // Names of folders for an installation or removal in progress must never parse as
        // versions.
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
        // For a product folder that does not exist, the list is empty and the newest version is
        // null.
        QCOMPARE(manager->listVersions(product), QList<QVersionNumber>());
        QCOMPARE(manager->findLatestInstalledProductVersion(u"sk.orvena.app"_s), QVersionNumber());

        // Creates one valid-looking name per case: plain versions, an in-progress folder, a
        // leading zero and a hidden name.
        for (const QString &name : { u"1.9"_s, u"1.10"_s, u"1.10.0"_s, u"1.10.0.Ab12cD.tmp"_s, u"01.4"_s, u".2.0"_s })
            QVERIFY(QDir().mkpath(product + u"/"_s + name));
        writeFile(product + u"/3.0"_s, "a file, not a version folder");
        // Listing order is by name, letter case ignored: 1.10, 1.10.0, 1.9; "01.4" is no version's folder.
        const QList<QVersionNumber> expected{ QVersionNumber(1, 10), QVersionNumber(1, 10, 0), QVersionNumber(1, 9) };
        QCOMPARE(manager->listVersions(product), expected);
        // 1.10.0 is newer than 1.10: with equal leading segments the longer version compares
        // greater.
        QCOMPARE(manager->findLatestInstalledProductVersion(u"sk.orvena.app"_s), QVersionNumber(1, 10, 0));

        // A link to a folder counts as a version folder.
        const QString elsewhere = kavlo::test::homeDir() + u"/elsewhere"_s;
        QVERIFY(QDir().mkpath(elsewhere));
        // A symbolic link named 4.1 that points at a folder becomes the newest version.
        QVERIFY(QFile::link(elsewhere, product + u"/4.1"_s));
        QCOMPARE(manager->findLatestInstalledProductVersion(u"sk.orvena.app"_s), QVersionNumber(4, 1));
    }

    void installedLookup()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.app"_s;

        // No products folder at all.
        Result<PVexoFile> none = manager->getInstalledVexoFileById(id, QVersionNumber());
        // Success with a null value means "not installed", which differs from an error result.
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
        // A loaded descriptor remembers the version folder it was read from.
        QCOMPARE(one.value->instalationDir(), manager->dirProductByIdAndVersion(id, QVersionNumber(1, 0)));

        // A null version asks for the newest installed version, here 2.0.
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
        // After clearCache the descriptor is read again into a new object.
        QVERIFY(reloaded != newest.value);

        // A folder 01.4 is neither listed nor found as 1.4.
        writeFile(manager->dirProductById(id) + u"/01.4/"_s + id + u".xml"_s, offlineCopy(id, u"1.4"_s));
        QVERIFY(!manager->listVersions(manager->dirProductById(id)).contains(QVersionNumber(1, 4)));
        none = manager->getInstalledVexoFileById(id, QVersionNumber(1, 4));
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isNull());
    }

    void brokenCopyIsNotCached()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.broken"_s;
        const QString file = manager->fileOfflineDescriptor(id, QVersionNumber(1, 0));
        // A truncated document makes both the newest lookup and the explicit lookup fail.
        writeFile(file, "<Vexo><SignedData>");
        QVERIFY(manager->getInstalledVexoFileById(id, QVersionNumber()).isError());
        QVERIFY(manager->getInstalledVexoFileById(id, QVersionNumber(1, 0)).isError());

        // Once the file is repaired it loads, so the earlier failure was not kept in the cache.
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
        // The copy sits under the cleaned folder name "orgappx", while the loaded id keeps its
        // slash and backslash.
        writeFile(products() + u"/orgappx/3.1/orgappx.xml"_s, offlineCopy(id, u"3.1"_s));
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
        writeFile(Locations::dirConfig() + u"/1.0/...xml"_s, offlineCopy(u".."_s, u"1.0"_s));
        writeFile(manager->fileOfflineDescriptor(u"sk.orvena.app"_s, QVersionNumber(1, 0)),
                offlineCopy(u"sk.orvena.app"_s, u"1.0"_s));
        // A folder named after the id with its slashes dropped, for "../../../x" to climb from.
        QVERIFY(QDir().mkpath(products() + u"/......x/1.0"_s));
        writeFile(Locations::dirConfig() + u"/x.xml"_s, offlineCopy(u"../../../x"_s, u"1.0"_s));
        // The snapshot lets the test prove that the lookups created or removed nothing anywhere
        // below home.
        const QStringList before = tree();

        // Both the newest lookup and the lookup of an explicit version must find nothing.
        for (const QVersionNumber &version : { QVersionNumber(), QVersionNumber(1, 0) }) {
            const Result<PVexoFile> found = manager->getInstalledVexoFileById(id, version);
            QVERIFY(found.isSuccess());
            QVERIFY(found.value.isNull());
        }
        // An id with no product folder must not report a newest version either.
        if (manager->dirProductById(id).isEmpty())
            QCOMPARE(manager->findLatestInstalledProductVersion(id), QVersionNumber());
        QCOMPARE(tree(), before);
        // init removes only the products store, so the decoys placed beside it are deleted here.
        QDir(Locations::dirConfig() + u"/1.0"_s).removeRecursively();
        QFile::remove(Locations::dirConfig() + u"/x.xml"_s);
    }

    void listProducts()
    {
        InstallationManager *manager = InstallationManager::instance();
        // No store at all gives an empty list.
        QCOMPARE(manager->listProducts(false), QStringList());
        // Names ending in lowercase ".tmp" or ".del" and hidden names are left out; "z.TMP" is
        // kept because the suffixes are matched with letter case.
        for (const QString &name : { u"b"_s, u"B"_s, u"x.tmp"_s, u"y.del"_s, u"z.TMP"_s, u".hidden"_s })
            QVERIFY(QDir().mkpath(products() + u"/"_s + name + u"/1.0"_s));
        writeFile(products() + u"/file"_s, "not a folder");
        // The plain file is left out as well; only folders are products.
        QCOMPARE(manager->listProducts(false), (QStringList{ u"B"_s, u"b"_s, u"z.TMP"_s }));

        // Only an installation in progress: no version yet.
        QVERIFY(QDir().rename(products() + u"/b/1.0"_s, products() + u"/b/1.0.Ab12cD.tmp"_s));
        // With true, a product needs at least one version folder to be listed; with false every
        // product folder counts.
        QCOMPARE(manager->listProducts(true), (QStringList{ u"B"_s, u"z.TMP"_s }));
        QCOMPARE(manager->listProducts(false), (QStringList{ u"B"_s, u"b"_s, u"z.TMP"_s }));
    }

    void idsOfOneFolderDoNotShareACopy()
    {
        // "a/b" and "ab" clean to one product folder, and so to one copy: it belongs to the id it holds only.
        InstallationManager *manager = InstallationManager::instance();
        // Both ids clean to the same folder and hence to the same descriptor file.
        QCOMPARE(manager->fileOfflineDescriptor(u"a/b"_s, QVersionNumber(1, 0)),
                manager->fileOfflineDescriptor(u"ab"_s, QVersionNumber(1, 0)));
        writeFile(manager->fileOfflineDescriptor(u"ab"_s, QVersionNumber(1, 0)), offlineCopy(u"ab"_s, u"1.0"_s));

        // The second round goes through the cache: the refusal for "a/b" must not leave a result
        // that "ab" or "a/b" later receives.
        for (int round = 0; round < 2; ++round) {
            const Result<PVexoFile> other = manager->getInstalledVexoFileById(u"a/b"_s, QVersionNumber());
            QVERIFY(other.isError());
            QVERIFY(other.value.isNull());
            // The error trace names the id that the copy actually holds.
            QVERIFY2(other.trace().contains(u"belongs to the product \"ab\""_s), qPrintable(other.trace()));
            const Result<PVexoFile> own = manager->getInstalledVexoFileById(u"ab"_s, QVersionNumber(1, 0));
            QVERIFY2(own.isSuccess() && own.value, qPrintable(own.trace()));
            QCOMPARE(own.value->id(), u"ab"_s);
        }
    }

    void allInstalled()
    {
        InstallationManager *manager = InstallationManager::instance();
        QVERIFY(manager->getAllInstalledVexoFiles().isEmpty());

        writeFile(manager->fileOfflineDescriptor(u"sk.orvena.a"_s, QVersionNumber(1, 0)),
                offlineCopy(u"sk.orvena.a"_s, u"1.0"_s));
        writeFile(manager->fileOfflineDescriptor(u"sk.orvena.a"_s, QVersionNumber(2, 0)),
                offlineCopy(u"sk.orvena.a"_s, u"2.0"_s));
        writeFile(manager->fileOfflineDescriptor(u"org/b"_s, QVersionNumber(3, 0)), offlineCopy(u"org/b"_s, u"3.0"_s));
        // A broken copy and a version folder without one are left out.
        writeFile(manager->fileOfflineDescriptor(u"sk.orvena.c"_s, QVersionNumber(1, 0)), "<Vexo>");
        QVERIFY(QDir().mkpath(manager->dirProductByIdAndVersion(u"sk.orvena.d"_s, QVersionNumber(1, 0))));

        QStringList found;
        {
            // Warnings are captured and not printed; only the broken copy raises one, the empty
            // version folder none.
            kavlo::test::MessageCapture warnings(
                    kavlo::test::MessageCapture::Kind::Warnings, kavlo::test::MessageCapture::Forwarding::Swallow);
            for (const PVexoFile &file : manager->getAllInstalledVexoFiles())
                found.append(file->id() + u" "_s + file->version().toString());
            QCOMPARE(warnings.messages().size(), 1);
            QVERIFY2(warnings.all().contains(u"sk.orvena.c/1.0\" left out"_s), qPrintable(warnings.all()));
        }
        // The order is fixed: the product stored in folder "orgb" first, then each product's
        // versions in ascending order.
        QCOMPARE(found, (QStringList{ u"org/b 3.0"_s, u"sk.orvena.a 1.0"_s, u"sk.orvena.a 2.0"_s }));
        // The listing shares the cache with the lookups by id.
        kavlo::test::MessageCapture quiet(
                kavlo::test::MessageCapture::Kind::Warnings, kavlo::test::MessageCapture::Forwarding::Swallow);
        // The first listed descriptor is the same object that the lookup by id returns.
        QCOMPARE(manager->getAllInstalledVexoFiles().at(0),
                manager->getInstalledVexoFileById(u"org/b"_s, QVersionNumber(3, 0)).value);
    }

    void installedByUrl()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.url"_s;
        writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(1, 0)), offlineCopy(id, u"1.0"_s));
        writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(1, 2)), offlineCopy(id, u"1.2"_s));

        // The newest installed version; a version in the URL is not consulted.
        const Result<PVexoFile> found = manager->getInstalledVexoFile(QUrl(u"orvena-kavlo2:sk.orvena.url:1.0"_s));
        QVERIFY2(found.isSuccess() && found.value, qPrintable(found.trace()));
        QCOMPARE(found.value->version(), QVersionNumber(1, 2));

        // A product that is not installed gives success with a null value.
        const Result<PVexoFile> none = manager->getInstalledVexoFile(QUrl(u"orvena-kavlo2:sk.orvena.other"_s));
        QVERIFY(none.isSuccess());
        QVERIFY(none.value.isNull());
    }

    void cachedVersionHoldsItsUseLock()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.locked"_s;
        const QString version = manager->dirProductByIdAndVersion(id, QVersionNumber(1, 0));
        writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(1, 0)), offlineCopy(id, u"1.0"_s));
        // Loading the descriptor puts it into the cache, and with it the lock on its version
        // folder.
        QVERIFY(manager->getInstalledVexoFileById(id, QVersionNumber(1, 0)).value);

        const QString moved = version + u".Ab12cD.del.del"_s;
        // While the cached descriptor holds its lock, moveDir succeeds as a call but reports false
        // and leaves the folder where it is.
        Result<bool> move = LockManager::instance()->moveDir(version, moved);
        QVERIFY2(move.isSuccess(), qPrintable(move.trace()));
        QVERIFY(!move.value);
        QVERIFY(QFileInfo::exists(version));

        // Clearing the cache releases the lock, so the same move now goes through.
        manager->clearCache();
        move = LockManager::instance()->moveDir(version, moved);
        QVERIFY2(move.isSuccess(), qPrintable(move.trace()));
        QVERIFY(move.value);
        QVERIFY(QFileInfo::exists(moved));
    }

    void lookupsFromSeveralThreads()
    {
        InstallationManager *manager = InstallationManager::instance();
        const QString id = u"sk.orvena.threads"_s;
        writeFile(manager->fileOfflineDescriptor(id, QVersionNumber(1, 0)), offlineCopy(id, u"1.0"_s));

        // Every thread gets the one descriptor the cache keeps, while others clear it.
        constexpr int threads = 6;
        QList<PVexoFile> found(threads);
        std::vector<std::unique_ptr<QThread>> workers;
        for (int i = 0; i < threads; ++i) {
            // Each thread writes only its own slot of found, and slot 0 stays empty.
            workers.emplace_back(QThread::create([&found, manager, id, i] {
                for (int round = 0; round < 20; ++round) {
                    if (i == 0)
                        manager->clearCache();
                    else
                        found[i] = manager->getInstalledVexoFileById(id, QVersionNumber(1, 0)).value;
                }
            }));
            workers.back()->start();
        }
        // Each worker gets up to 60 seconds before the test fails.
        for (auto &worker : workers)
            QVERIFY(worker->wait(60000));
        // No lookup returned null, even when a clear ran in between.
        for (int i = 1; i < threads; ++i)
            QVERIFY(found.at(i));
        // Releases the test's own references before checking that repeated lookups return one
        // cached object.
        found.clear();
        const PVexoFile kept = manager->getInstalledVexoFileById(id, QVersionNumber(1, 0)).value;
        QCOMPARE(manager->getInstalledVexoFileById(id, QVersionNumber(1, 0)).value, kept);
    }

    void externalFindsNothing_data()
    {
        QTest::addColumn<QUrl>("url");
        // Rows: a product-id URL with a fragment, a web address, a page link and an empty URL.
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
        // The second round checks that a repeated lookup, which could be served from a cache,
        // still finds nothing.
        for (int i = 0; i < 2; ++i) {
            const Result<PVexoFile> external = manager->getExternalVexoFile(url);
            QVERIFY(external.isSuccess());
            QVERIFY(external.value.isNull());
        }
    }
};

KAVLO_TEST_MAIN(TestInstallationManager)
#include "tst_installationmanager.moc"
