/*
 * Qt Test cases for removing installed product versions, cleaning leftover temporary folders and
 * removing the desktop shortcut bundles that belong to a product. The helpers at the top build
 * fake installs under the shared InstallationManager's folders, place marked bundles under the
 * test home folder and insert http_cache rows. LockHolder drives a separate helper process that
 * takes locks on paths through a line protocol over stdin and stdout. Every test acts on the same
 * singleton manager and database, so init resets the clock, the product store, the cache table and
 * the "dirty" setting before each test and data row. Most checks compare exact folder listings
 * against the names expected to survive.
 */
#include "descriptor/xml/xmldocument.h"
#include "foundation/database.h"
#include "foundation/fileoperations.h"
#include "foundation/locations.h"
#include "install/desktopintegrationmanager.h"
#include "install/installationmanager.h"
#include "productstore.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kavlo::test::readFile;
using kavlo::test::treeOf;
using kavlo::test::writeFile;

namespace {

// The default id used by the helpers whenever no other product is named.
const QString productId = u"sk.orvena.app.test"_s;

// Builds a minimal descriptor; %1 appears twice, so ("sk.a", "1.0") yields Id "sk.a", Version
// "1.0" and Name "Product sk.a".
QByteArray offlineCopy(const QString &id, const QString &version)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData><v:Information>"
           "<v:Id>%1</v:Id><v:Version>%2</v:Version><v:Name>Product %1</v:Name>"
           "</v:Information></v:SignedData></v:Vexo>\n"_s.arg(id, version)
                   .toUtf8();
}

// Every helper and test works on this one singleton, which is why state set by one test must be
// reset in init.
InstallationManager *manager()
{
    return InstallationManager::instance();
}

QString productDir(const QString &id = productId)
{
    return manager()->dirProductById(id);
}

// The version text goes through QVersionNumber::fromString, so the folder name comes from the
// manager's formatting of the parsed number.
QString versionDir(const QString &version, const QString &id = productId)
{
    return manager()->dirProductByIdAndVersion(id, QVersionNumber::fromString(version));
}

// An installed version: its offline copy and one file.
void installFake(const QString &version, const QString &id = productId)
{
    // The descriptor is named after the id and sits directly in the version folder; bin/app adds a
    // nested level, which versionInUseStays checks with treeOf.
    writeFile(versionDir(version, id) + u"/"_s + id + u".xml"_s, offlineCopy(id, version));
    writeFile(versionDir(version, id) + u"/bin/app"_s, "app");
}

// A shortcut bundle of the product in the home folder's Applications or Desktop.
QString placeShortcut(const QString &folder, const QString &name, const QString &id = productId)
{
    // The empty marker file in Contents/Resources, named by a prefix plus the product id, is what
    // ties the bundle to that product; the path is returned so tests can check existence.
    const QString bundle = kavlo::test::homeDir() + u"/"_s + folder + u"/"_s + name;
    writeFile(bundle + u"/Contents/Resources/sk.orvena.kavlo2_"_s + id, "");
    return bundle;
}

void addCacheRow(const QString &url, const QString &id, const QString &version)
{
    QSqlQuery query(Database::instance()->connection());
    // QVERIFY in a void helper only returns from the helper on failure; the calling test is still
    // recorded as failed.
    QVERIFY(query.prepare(u"INSERT INTO http_cache (url, product_id, product_version) VALUES (?, ?, ?)"_s));
    query.addBindValue(url);
    query.addBindValue(id);
    query.addBindValue(version);
    QVERIFY(query.exec());
}

int cacheRows(const QString &id)
{
    QSqlQuery query(Database::instance()->connection());
    query.prepare(u"SELECT COUNT(*) FROM http_cache WHERE product_id = ?"_s);
    query.addBindValue(id);
    query.exec();
    query.next();
    return query.value(0).toInt();
}

QStringList entries(const QString &dir)
{
    // Hidden and system entries are included and the result is sorted by name, so any stray
    // leftover file makes an exact list comparison fail.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Progress callback that ignores all reports; the arguments are the overall flag, a text and a
// percentage.
void noProgress(bool, QString, int)
{ }

// A second launcher process holding locks (tests/main/helper_lockholder.cpp).
class LockHolder
{
public:
    // The helper prints one line once it is ready; reading and dropping it here means later reads
    // only see replies to lock requests.
    LockHolder()
    {
        m_process.start(kavlo::test::helperPath(u"helper_lockholder"_s), {});
        m_process.waitForReadyRead(10000);
        m_process.readLine();
    }
    // Closing stdin ends the helper's input, and waiting for it to exit ties the end of its locks
    // to this object's scope.
    ~LockHolder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    // Sends "kind<TAB>path" as one line and returns the trimmed reply; callers expect it to start
    // with "<kind> ok" when the lock was taken.
    QByteArray lock(const QByteArray &kind, const QString &path)
    {
        m_process.write(kind + "\t" + path.toUtf8() + "\n");
        m_process.waitForReadyRead(10000);
        return m_process.readLine().trimmed();
    }

private:
    // The locks last as long as this process runs.
    QProcess m_process;
};

} // namespace

class TestProductRemoval : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests; the tests that load a descriptor depend on this succeeding.
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    // Runs before every test function and every data row: it drops the clock override
    // cleanTempByAge installs, empties the store and cache table, and sets "dirty" to an empty
    // value.
    void init()
    {
        manager()->setClock(nullptr);
        kavlo::test::resetProductStore();
        QSqlQuery(Database::instance()->connection()).exec(u"DELETE FROM http_cache"_s);
        Database::instance()->putSettingsValue(u"dirty"_s, QString());
    }

    // Removing an older version must leave the shortcuts; removing the last one must remove every
    // bundle marked for this product in Applications and Desktop, but not one marked for another
    // id.
    void removingTheNewestTakesTheShortcuts()
    {
        installFake(u"1.0"_s);
        installFake(u"2.0"_s);
        const QString app = placeShortcut(u"Applications"_s, u"App.app"_s);
        const QString desk = placeShortcut(u"Desktop"_s, u"Desk.app"_s);
        const QString other = placeShortcut(u"Applications"_s, u"Other.app"_s, u"sk.orvena.other"_s);
        addCacheRow(u"http://127.0.0.1/app.xml"_s, productId, u"2.0"_s);

        const Result<bool> older
                = manager()->uninstallProductByIdAndVersion(productId, QVersionNumber(1, 0), noProgress);
        QVERIFY(older.isSuccess() && older.value);
        QVERIFY(QFileInfo::exists(app));
        // Only the 1.0 folder went; the 2.0 folder and its shortcuts are still there.
        QCOMPARE(entries(productDir()), QStringList{ u"2.0"_s });

        const Result<bool> newest
                = manager()->uninstallProductByIdAndVersion(productId, QVersionNumber(2, 0), noProgress);
        QVERIFY(newest.isSuccess() && newest.value);
        QVERIFY(!QFileInfo::exists(app));
        QVERIFY(!QFileInfo::exists(desk));
        QVERIFY(QFileInfo::exists(other));
        // No version left: the product's cache rows go; the empty product folder stays for the clean-up.
        QCOMPARE(cacheRows(productId), 0);
        QCOMPARE(entries(productDir()), QStringList());
    }

    // Nothing was installed for 3.0, yet the removal reports success with true and still drops
    // that product's cache rows.
    void missingVersionFolderCountsAsRemoved()
    {
        addCacheRow(u"http://127.0.0.1/app.xml"_s, productId, u"3.0"_s);
        const Result<bool> removed
                = manager()->uninstallProductByIdAndVersion(productId, QVersionNumber(3), noProgress);
        QVERIFY(removed.isSuccess() && removed.value);
        QCOMPARE(cacheRows(productId), 0);
    }

    // Three ways a version counts as in use: a use lock or an install lock held by another
    // process, or its descriptor loaded in this process.
    void versionInUseStays_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("use lock of another process") << u"use"_s;
        QTest::newRow("install lock of another process") << u"install"_s;
        QTest::newRow("descriptor cached here") << u"cache"_s;
    }

    void versionInUseStays()
    {
        QFETCH(QString, holder);
        installFake(u"1.0"_s);
        LockHolder other;
        if (holder == u"cache"_s) {
            const Result<PVexoFile> loaded = manager()->getInstalledVexoFileById(productId, QVersionNumber(1, 0));
            QVERIFY(loaded.isSuccess() && loaded.value);
        } else {
            // The lock kind doubles as the expected reply prefix, e.g. "use" expects "use ok".
            QVERIFY(other.lock(holder.toUtf8(), versionDir(u"1.0"_s)).startsWith(holder.toUtf8() + " ok"));
        }
        const Result<bool> removed
                = manager()->uninstallProductByIdAndVersion(productId, QVersionNumber(1, 0), noProgress);
        // A version in use is not an error: the result is a success whose value is false, and the
        // trace is printed only if it fails.
        QVERIFY2(removed.isSuccess(), qPrintable(removed.trace()));
        QVERIFY(!removed.value);
        QCOMPARE(entries(productDir()), QStringList{ u"1.0"_s });
        // The whole tree must be intact, so the removal may not have deleted part of it before
        // stopping.
        QCOMPARE(treeOf(versionDir(u"1.0"_s)), (QStringList{ u"bin"_s, u"bin/app"_s, productId + u".xml"_s }));
    }

    // Symbolic links inside a version folder are removed as links, and the files and folders they
    // point to are kept.
    void linksAreNeverFollowed()
    {
        QTemporaryDir outside;
        writeFile(outside.filePath(u"keep/data.txt"_s), "theirs");
        writeFile(outside.filePath(u"file.txt"_s), "theirs");
        installFake(u"1.0"_s);
        QVERIFY(QFile::link(outside.filePath(u"keep"_s), versionDir(u"1.0"_s) + u"/folderlink"_s));
        QVERIFY(QFile::link(outside.filePath(u"file.txt"_s), versionDir(u"1.0"_s) + u"/bin/filelink"_s));
        // A shortcut that is a link to a marked bundle elsewhere is not ours either.
        writeFile(outside.filePath(u"Linked.app/Contents/Resources/sk.orvena.kavlo2_"_s + productId), "");
        QDir().mkpath(kavlo::test::homeDir() + u"/Applications"_s);
        QVERIFY(QFile::link(outside.filePath(u"Linked.app"_s), kavlo::test::homeDir() + u"/Applications/Linked.app"_s));

        const Result<bool> removed
                = manager()->uninstallProductByIdAndVersion(productId, QVersionNumber(1, 0), noProgress);
        QVERIFY2(removed.isSuccess() && removed.value, qPrintable(removed.trace()));
        QCOMPARE(entries(productDir()), QStringList());
        QCOMPARE(readFile(outside.filePath(u"keep/data.txt"_s)), QByteArray("theirs"));
        QCOMPARE(readFile(outside.filePath(u"file.txt"_s)), QByteArray("theirs"));
        // The linked bundle carries the product's marker, but because it is a link it must still
        // exist after the removal.
        QVERIFY(QFileInfo(kavlo::test::homeDir() + u"/Applications/Linked.app"_s).isSymLink());

        // The same for a link as the top of a removal.
        const QString link = manager()->dirProducts() + u"/x.del"_s;
        QVERIFY(QFile::link(outside.filePath(u"keep"_s), link));
        // removeTree on a link returns true while the data behind the link stays in place.
        QVERIFY(removeTree(link));
        QCOMPARE(readFile(outside.filePath(u"keep/data.txt"_s)), QByteArray("theirs"));
        // An empty path is refused with false.
        QVERIFY(!removeTree(QString()));
    }

    // Columns: installed versions, versions named by cache rows, and the folders expected to
    // remain after cleaning.
    void cleanProductKeepsNewestAndCached_data()
    {
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QStringList>("cached");
        QTest::addColumn<QStringList>("kept");
        // With no rows only the newest stays; 1.10.0 beats 1.9.0 as a number although "1.1" sorts
        // before "1.9" as text.
        QTest::newRow("no cache rows") << QStringList{ u"1.9.0"_s, u"1.10.0"_s, u"2.0.0"_s } << QStringList()
                                       << QStringList{ u"2.0.0"_s };
        QTest::newRow("a row names 1.9.0") << QStringList{ u"1.9.0"_s, u"1.10.0"_s, u"2.0.0"_s }
                                           << QStringList{ u"1.9.0"_s } << QStringList{ u"1.9.0"_s, u"2.0.0"_s };
        QTest::newRow("numeric, not text order")
                << QStringList{ u"2.0.0"_s, u"10.0.0"_s } << QStringList() << QStringList{ u"10.0.0"_s };
        // A row naming "1.4" does not protect the folder "1.4.0", so only 2.0 survives.
        QTest::newRow("1.4 is not 1.4.0")
                << QStringList{ u"1.4.0"_s, u"2.0"_s } << QStringList{ u"1.4"_s } << QStringList{ u"2.0"_s };
    }

    void cleanProductKeepsNewestAndCached()
    {
        QFETCH(QStringList, versions);
        QFETCH(QStringList, cached);
        QFETCH(QStringList, kept);
        for (const QString &v : versions)
            installFake(v);
        for (const QString &v : cached)
            addCacheRow(u"http://127.0.0.1/"_s + v, productId, v);
        QVERIFY(manager()->cleanProductById(productId, noProgress));
        QStringList left = entries(productDir());
        // entries() sorts by name, so the expected list is sorted the same way before comparing,
        // e.g. {"1.9.0", "2.0.0"}.
        kept.sort();
        QCOMPARE(left, kept);
    }

    // Folders ending in .del go at once; .tmp folders and download files with ".tmp." inside their
    // name go only once they are older than the limit between 23 and 25 hours; an upper-case
    // suffix or a plain file named .del stays.
    void cleanTempByAge_data()
    {
        QTest::addColumn<QString>("entry"); // below the product folder; a trailing "/" makes a folder
        QTest::addColumn<int>("hoursLater");
        QTest::addColumn<bool>("removed");
        // The name ends in ".del" even though it repeats the suffix, so it counts as a .del
        // folder.
        QTest::newRow(".del folder, new") << u"1.0.abcdef.del.del/"_s << 0 << true;
        QTest::newRow(".tmp folder, 23 hours") << u"x.tmp/"_s << 23 << false;
        QTest::newRow(".tmp folder, 25 hours") << u"x.tmp/"_s << 25 << true;
        QTest::newRow("upper case suffix") << u"x.DEL/"_s << 0 << false;
        QTest::newRow(".del file") << u"x.del"_s << 0 << false;
        QTest::newRow("download file, 25 hours") << u"x.abcdef.tmp.ghijkl"_s << 25 << true;
        QTest::newRow("download file, 23 hours") << u"x.abcdef.tmp.ghijkl"_s << 23 << false;
    }

    void cleanTempByAge()
    {
        QFETCH(QString, entry);
        QFETCH(int, hoursLater);
        QFETCH(bool, removed);
        const QString path = productDir() + u"/"_s + entry;
        if (entry.endsWith(u'/'))
            writeFile(path + u"inner/file"_s, "x");
        else
            writeFile(path, "x");
        // A folder two levels down is never examined.
        writeFile(productDir() + u"/1.0/deep.del/file"_s, "x");
        // The clock runs hoursLater hours ahead of real time, e.g. 25 gives 90000 seconds, while
        // the files were just written, so they look that old.
        manager()->setClock([hoursLater] { return QDateTime::currentDateTime().addSecs(hoursLater * 3600); });
        QVERIFY(manager()->cleanTemp(noProgress));
        QCOMPARE(QFileInfo::exists(path), !removed);
        // The check on the deeper .del folder guards the rule stated above: only entries directly
        // in the product folder are examined.
        QVERIFY(QFileInfo::exists(productDir() + u"/1.0/deep.del/file"_s));
    }

    // Leftover .del folders directly in the products folder, outside any product folder, are
    // removed as well.
    void staleFolderInTheProductsFolderGoes()
    {
        writeFile(manager()->dirProducts() + u"/gone.del/file"_s, "x");
        QVERIFY(manager()->cleanTemp(noProgress));
        QVERIFY(!QFileInfo::exists(manager()->dirProducts() + u"/gone.del"_s));
    }

    // While another process holds a use lock on 1.0, cleanAll fails and stores "dirty" as "true";
    // after the lock is released, cleanAllIfNeeded repeats the cleaning and stores "false".
    void dirtyMakesAFailedCleanUpRepeat()
    {
        installFake(u"1.0"_s);
        installFake(u"2.0"_s);
        {
            LockHolder other;
            QVERIFY(other.lock("use", versionDir(u"1.0"_s)).startsWith("use ok"));
            QVERIFY(!manager()->cleanAll(noProgress));
            QCOMPARE(Database::instance()->getSettingsValue(u"dirty"_s), u"true"_s);
            QCOMPARE(entries(productDir()), (QStringList{ u"1.0"_s, u"2.0"_s }));
        }
        manager()->cleanAllIfNeeded(noProgress);
        QCOMPARE(entries(productDir()), QStringList{ u"2.0"_s });
        QCOMPARE(Database::instance()->getSettingsValue(u"dirty"_s), u"false"_s);
    }

    // "true" in any letter case triggers cleaning; a missing value, "false", "FALSE" and "0" do
    // not.
    void cleanAllIfNeeded_data()
    {
        QTest::addColumn<QString>("dirty");
        QTest::addColumn<bool>("cleans");
        QTest::newRow("missing") << QString() << false;
        QTest::newRow("false") << u"false"_s << false;
        QTest::newRow("FALSE") << u"FALSE"_s << false;
        QTest::newRow("0") << u"0"_s << false;
        QTest::newRow("true") << u"true"_s << true;
        QTest::newRow("True") << u"True"_s << true;
    }

    void cleanAllIfNeeded()
    {
        QFETCH(QString, dirty);
        QFETCH(bool, cleans);
        installFake(u"1.0"_s);
        installFake(u"2.0"_s);
        Database::instance()->putSettingsValue(u"dirty"_s, dirty);
        manager()->cleanAllIfNeeded(noProgress);
        // A cleaning keeps only the newest uncached version, so one folder is left instead of two.
        QCOMPARE(entries(productDir()).size(), cleans ? 1 : 2);
    }

    // Three products each with one version; only the detail reports (overall false) are collected.
    void cleanAllReportsPerProduct()
    {
        for (const QString &id : { u"sk.a"_s, u"sk.b"_s, u"sk.c"_s })
            installFake(u"1.0"_s, id);
        QList<int> details;
        QVERIFY(manager()->cleanAll([&details](bool overall, QString, int pct) {
            if (!overall)
                details.append(pct);
        }));
        // The expected list fixes the exact order and count of detail percentages, including the
        // two -1 entries, so any extra or reordered report fails.
        QCOMPARE(details, (QList<int>{ 0, 0, 33, 66, -1, -1 }));
    }

    // One version plus one marked shortcut; removing everything must report overall progress at 0
    // and 50, end with a detail report of 100, return 1 and leave the products folder empty.
    void uninstallAllProducts()
    {
        installFake(u"1.0"_s);
        placeShortcut(u"Applications"_s, u"App.app"_s);
        QList<QPair<bool, int>> reports;
        const int result = manager()->uninstallAllProducts([&reports](bool overall, QString, int pct) {
            reports.append({ overall, pct });
        });
        QCOMPARE(result, 1);
        QVERIFY(reports.contains(qMakePair(true, 0)));
        QVERIFY(reports.contains(qMakePair(true, 50)));
        QCOMPARE(reports.last(), qMakePair(false, 100));
        QCOMPARE(entries(manager()->dirProducts()), QStringList());
        QVERIFY(!QFileInfo::exists(kavlo::test::homeDir() + u"/Applications/App.app"_s));
    }

    // Interruption is requested on the worker thread before the call, so uninstallAllProducts
    // returns -1 and the version stays.
    void uninstallAllStopsWhenAsked()
    {
        installFake(u"1.0"_s);
        int result = 0;
        QThread *thread = QThread::create([&] {
            QThread::currentThread()->requestInterruption();
            result = manager()->uninstallAllProducts(noProgress);
        });
        thread->start();
        // Waiting before leaving the function keeps the by-reference capture of result valid while
        // the thread runs.
        QVERIFY(thread->wait(10000));
        delete thread;
        QCOMPARE(result, -1);
        QCOMPARE(entries(productDir()), QStringList{ u"1.0"_s });
    }

    // The current folder is switched to one holding decoy paths such as "1.0/file.txt", so any
    // removal that resolved a bad or empty id to a relative path would delete them.
    void namesThatAreNoProductTouchNothingOutside()
    {
        QTemporaryDir work;
        writeFile(work.filePath(u"decoy/1.0/file.txt"_s), "decoy");
        writeFile(work.filePath(u"1.0/file.txt"_s), "decoy");
        // A product folder whose id contains a control character.
        writeFile(manager()->dirProducts() + u"/a\x01z/1.0/file.txt"_s, "odd");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        manager()->cleanAll(noProgress);
        manager()->uninstallAllProducts(noProgress);
        const Result<bool> odd
                = manager()->uninstallProductByIdAndVersion(u"a\x01z"_s, QVersionNumber(1, 0), noProgress);
        const Result<bool> empty
                = manager()->uninstallProductByIdAndVersion(QString(), QVersionNumber(1, 0), noProgress);
        // The current folder is restored before the checks, so a failing check does not leave it
        // changed for later tests.
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(odd.isError());
        QVERIFY(empty.isError());
        // Both bad ids are refused with errors, and the decoy tree is unchanged.
        QCOMPARE(treeOf(work.path()),
                (QStringList{ u"1.0"_s, u"1.0/file.txt"_s, u"decoy"_s, u"decoy/1.0"_s, u"decoy/1.0/file.txt"_s }));
    }

    void usersOwnBundleIsLeftAlone()
    {
        // The user's own bundle of the same name carries no marker of ours.
        const QString users = kavlo::test::homeDir() + u"/Applications/App.app"_s;
        writeFile(users + u"/Contents/MacOS/app"_s, "user's");
        installFake(u"1.0"_s);
        // The integration sources come from the version folder; both bundles carry this product's
        // marker.
        const QString source = versionDir(u"1.0"_s) + u"/integrations/mac/Applications/"_s;
        writeFile(source + u"App.app/Contents/Resources/sk.orvena.kavlo2_"_s + productId, "");
        writeFile(source + u"Other.app/Contents/Resources/sk.orvena.kavlo2_"_s + productId, "");
        const Result<PVexoFile> installed = manager()->getInstalledVexoFileById(productId, QVersionNumber(1, 0));
        QVERIFY(installed.isSuccess() && installed.value);

        DesktopIntegrationManager integration;
        const Result<> placed = integration.install(installed.value);
        QVERIFY2(placed.isSuccess(), qPrintable(placed.trace()));
        // The user's App.app keeps exactly its own tree, so install neither overwrote it nor added
        // a marker to it, while Other.app was placed.
        QCOMPARE(treeOf(users), (QStringList{ u"Contents"_s, u"Contents/MacOS"_s, u"Contents/MacOS/app"_s }));
        QVERIFY(QFileInfo::exists(kavlo::test::homeDir() + u"/Applications/Other.app"_s));

        QVERIFY(integration.uninstall(productId).isSuccess());
        // After uninstall and a full clean with an empty list, the user's file still holds its
        // content and only our Other.app is gone.
        QVERIFY(integration.cleanAll({}, noProgress));
        QCOMPARE(readFile(users + u"/Contents/MacOS/app"_s), QByteArray("user's"));
        QVERIFY(!QFileInfo::exists(kavlo::test::homeDir() + u"/Applications/Other.app"_s));
    }

    void markers_data()
    {
        // Each entry is "name=bytes": a file in Contents/Resources and its content.
        QTest::addColumn<QStringList>("files"); // in Contents/Resources; "name=bytes"
        QTest::addColumn<bool>("removed");
        QTest::newRow("product marker") << QStringList{ u"sk.orvena.kavlo2_"_s + productId + u"="_s } << true;
        QTest::newRow("launcher marker and short id file")
                << QStringList{ u"sk.orvena.kavlo2="_s, productId + u"=abc"_s } << true;
        // Compared with the row above, an id file of six bytes instead of three is no longer
        // accepted as proof the bundle is ours.
        QTest::newRow("id file of six bytes")
                << QStringList{ u"sk.orvena.kavlo2="_s, productId + u"=abcdef"_s } << false;
        QTest::newRow("marker without id") << QStringList{ u"sk.orvena.kavlo2_="_s } << false;
        // A file named after the id with an ICNS suffix is not taken as an id file.
        QTest::newRow("icon is no id") << QStringList{ u"sk.orvena.kavlo2="_s, productId + u".ICNS=a"_s } << false;
        // The marker for another id comes first, and the bundle stays even though this product's
        // marker is also present.
        QTest::newRow("first product marker decides")
                << QStringList{ u"sk.orvena.kavlo2_a.other="_s, u"sk.orvena.kavlo2_"_s + productId + u"="_s } << false;
    }

    void markers()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, removed);
        const QString bundle = kavlo::test::homeDir() + u"/Desktop/Marked.app"_s;
        for (const QString &file : files) {
            // Splits at the first '=', so "X=abc" writes file X with "abc"; none of the names
            // contains '='.
            const qsizetype eq = file.indexOf(u'=');
            writeFile(bundle + u"/Contents/Resources/"_s + file.left(eq), file.mid(eq + 1).toUtf8());
        }
        QVERIFY(DesktopIntegrationManager().uninstall(productId).isSuccess());
        // Compares the bundle's absence with whether removal was expected.
        QCOMPARE(!QFileInfo::exists(bundle), removed);
    }

    void unprivilegedRemoval()
    {
        // chown and setpriv are needed to hand the tree to user 65534 and run the helper as that
        // user.
        if (::geteuid() != 0)
            QSKIP("needs root to hand the tree to another user");
        // Runs as "nobody": read-only and unreadable trees of that user go; a file in a folder it does not own stays,
        // and the rest is still removed.
        QTemporaryDir base;
        // Others get read, write and search rights on the base folder, so user 65534 can reach
        // "store" and delete it.
        QFile::setPermissions(base.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther
                        | QFileDevice::ReadOther | QFileDevice::WriteOther);
        const QString root = base.filePath(u"store"_s);
        writeFile(root + u"/readonly/inner/file.txt"_s, "x");
        writeFile(root + u"/unreadable/inner/file.txt"_s, "x");
        writeFile(root + u"/plain.txt"_s, "x");
        writeFile(root + u"/foreign/stuck.txt"_s, "x");
        QVERIFY(QProcess::execute(u"chown"_s, { u"-R"_s, u"65534:65534"_s, root }) == 0);
        // The foreign folder and its file go back to root, so user 65534 cannot delete stuck.txt
        // inside it.
        QVERIFY(QProcess::execute(u"chown"_s, { u"0:0"_s, root + u"/foreign"_s, root + u"/foreign/stuck.txt"_s }) == 0);
        QVERIFY(QProcess::execute(u"chmod"_s, { u"0555"_s, root + u"/readonly/inner"_s, root + u"/readonly"_s }) == 0);
        // Folders their owner may not even read: their modes are changed without opening them for reading.
        QVERIFY(QProcess::execute(u"chmod"_s, { u"0300"_s, root + u"/unreadable/inner"_s }) == 0);
        QVERIFY(QProcess::execute(u"chmod"_s, { u"0000"_s, root + u"/unreadable"_s }) == 0);

        QProcess helper;
        // setpriv runs the helper with real and effective ids 65534 and no supplementary groups;
        // the helper prints "removed true" or "removed false".
        helper.start(u"setpriv"_s,
                { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                        kavlo::test::helperPath(u"helper_removetree"_s), root });
        QVERIFY(helper.waitForFinished(20000));
        // The removal reports false, yet everything except the foreign folder and its file has
        // gone.
        QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("removed false"));
        QCOMPARE(treeOf(root), (QStringList{ u"foreign"_s, u"foreign/stuck.txt"_s }));

        // Once user 65534 owns the foreign folder, a second run can delete stuck.txt and then the
        // whole tree.
        QVERIFY(QProcess::execute(u"chown"_s, { u"65534:65534"_s, root + u"/foreign"_s }) == 0);
        helper.start(u"setpriv"_s,
                { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                        kavlo::test::helperPath(u"helper_removetree"_s), root });
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("removed true"));
        QVERIFY(!QFileInfo::exists(root));
    }
};

// The test class is declared with Q_OBJECT in this .cpp, so its moc output is included right
// after.
KAVLO_TEST_MAIN(TestProductRemoval)
#include "tst_productremoval.moc"
