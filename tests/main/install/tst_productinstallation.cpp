/*
 * Checks InstallationManager::installProduct against descriptors signed on the fly and archives
 * served by a local TestHttpServer. It looks at the version folder that results, the progress
 * texts, the install lock and what is left after failures. serve writes a zip, publishes it and
 * returns its name and base64 SHA-256. descriptor signs a descriptor listing such entries and
 * loads it as if it came from /app.xml. install runs the installation on a worker thread while a
 * Recorder collects progress. Some cases run helper_install or helper_lockholder as separate
 * processes to hold locks across processes, to be killed mid-run, or to run on a tiny file system
 * or as another user.
 */
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "foundation/fileoperations.h"
#include "foundation/interruptedexception.h"
#include "foundation/locations.h"
#include "foundation/lockmanager.h"
#include "install/installationmanager.h"
#include "productstore.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"
#include "zipbuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kavlo::test::readFile;
using kavlo::test::TestHttpServer;
using kavlo::test::treeOf;
using kavlo::test::writeFile;

namespace {

// The id every descriptor here carries; product and version folders are derived from it through
// InstallationManager.
const QString productId = u"sk.orvena.app.test"_s;

// One descriptor entry: the file's name on the test server and the text placed in its sha256
// attribute, which failure cases overwrite with a wrong, empty or hex value.
struct Archive
{
    QString href;
    QString sha256; // as written into the descriptor
};

// Base64 rather than hex; the "hex" row of failuresLeaveNothing shows that a hex digest of the
// very same bytes is reported as a damaged file.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

// A signed descriptor of `productId` listing the archives.
QByteArray descriptorBytes(const QString &version, const QList<Archive> &archives)
{
    // Each entry is HTML-escaped so quotes or ampersands in a name or digest keep the XML well
    // formed; an empty list yields a descriptor with no Archive element at all.
    QByteArray list;
    for (const Archive &archive : archives) {
        list += "      <Archive sha256=\"" + archive.sha256.toHtmlEscaped().toUtf8() + "\">"
                + archive.href.toHtmlEscaped().toUtf8() + "</Archive>\n";
    }
    // The built list takes the place of the sample's single placeholder Archive line, the one with
    // an empty digest.
    const QByteArray xml = kavlo::test::replaced(
            kavlo::test::sampleDescriptor(productId, version), "      <Archive sha256=\"\">app.zip</Archive>\n", list);
    // Signing happens after the archive list is in place, so the signature covers the listed
    // archives.
    return kavlo::test::signFixture(xml);
}

// One progress call exactly as received; pct is kept as sent, so the -2 that follows the final 100
// in installsTwoArchives is recorded too.
struct Report
{
    bool overall;
    QString text;
    int pct;
};

// Collects progress reports from any thread.
class Recorder
{
public:
    // The lambda captures this, so the Recorder must outlive every installation that holds the
    // callback; the mutex lets a worker thread append while the test thread reads.
    ProgressCallback callback()
    {
        return [this](bool overall, QString text, int pct) {
            QMutexLocker locker(&m_mutex);
            m_reports.append({ overall, text, pct });
        };
    }
    // Returns a copy made under the lock, so callers can iterate it while reports keep arriving.
    QList<Report> reports() const
    {
        QMutexLocker locker(&m_mutex);
        return m_reports;
    }
    // Reports with a null text carry only a percentage and are skipped; an empty but non-null text
    // would still be listed.
    QStringList texts() const
    {
        QStringList out;
        for (const Report &r : reports()) {
            if (!r.text.isNull())
                out.append(r.text);
        }
        return out;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QList<Report> m_reports;
};

// Passed as the last argument of every installProduct call here; it ignores both arguments and
// reports success.
Result<> noStep(QString, ProgressCallback)
{
    return success();
}

} // namespace

// Holds one TestHttpServer for the whole run and a temporary folder where archives and descriptor
// files are written before use.
class TestProductInstallation : public QObject
{
    Q_OBJECT

    TestHttpServer *m_server = nullptr;
    // File names repeat across cases, which is why serve removes an earlier file of the same name
    // first.
    QTemporaryDir m_files;

    // Both folders come from the manager itself, so the checks follow wherever it places products;
    // versionDir is also what a successful install must report as its installation folder.
    QString productDir() const { return InstallationManager::instance()->dirProductById(productId); }
    QString versionDir(const QString &version) const
    {
        return InstallationManager::instance()->dirProductByIdAndVersion(
                productId, QVersionNumber::fromString(version));
    }

    // Writes an archive, serves it at /<name> and returns its descriptor entry.
    Archive serve(const QString &name, const kavlo::test::ZipBuilder &zip)
    {
        const QString path = m_files.filePath(name);
        // An archive of the same name left by an earlier case is removed first, so the new
        // contents are what gets served.
        QFile::remove(path);
        zip.write(path);
        m_server->setBody(u"/"_s + name, readFile(path));
        // The digest is taken from the bytes on disk, the same bytes the server now returns, so
        // the entry verifies unless a case alters it afterwards.
        return { name, digestOf(readFile(path)) };
    }

    PVexoFile descriptor(const QString &version, const QList<Archive> &archives)
    {
        // The descriptor counts as loaded from /app.xml on the test server; progress texts and
        // user messages then name each archive by its full server URL, such as
        // m_server->url("/second.zip").
        const Result<PVexoFile> loaded
                = VexoFile::loadOnlineFromArray(descriptorBytes(version, archives), m_server->url(u"/app.xml"_s));
        // A descriptor that does not load ends the whole run, since no case can go on without one.
        if (loaded.isError())
            qFatal("descriptor: %s", qPrintable(loaded.trace()));
        return loaded.value;
    }

    Result<PVexoFile> install(const PVexoFile &file, Recorder *recorder = nullptr)
    {
        // Used when no recorder is passed, so the callback always points at an object that lives
        // until this method returns.
        Recorder own;
        Result<PVexoFile> result;
        // The installation runs off the test thread; result is captured by reference and returned
        // once runOnWorkerThread comes back.
        kavlo::test::runOnWorkerThread([&] {
            result = InstallationManager::instance()->installProduct(
                    file, (recorder ? recorder : &own)->callback(), noStep);
        });
        return result;
    }

    static bool installLockFree(const QString &path)
    {
        // Taking the install lock here shows whether an installation still holds it: success with
        // a true value means it was free.
        const auto lock = LockManager::instance()->lockInstallLock(path);
        return lock.isSuccess() && lock.value;
    }

    QString writeDescriptorFile(const QString &version, const QList<Archive> &archives)
    {
        // Named after the version, so each version gets its own descriptor file for the helper
        // processes.
        const QString path = m_files.filePath(u"app-"_s + version + u".xml"_s);
        writeFile(path, descriptorBytes(version, archives));
        return path;
    }

private slots:
    void initTestCase()
    {
        // Must succeed before any descriptor is parsed.
        QVERIFY(XmlDocument::init().isSuccess());
        QVERIFY(m_files.isValid());
        // Plain HTTP with an empty TLS identity; parented to the test object, so it serves every
        // case of the run.
        m_server = new TestHttpServer(TestHttpServer::Scheme::Http, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_server->isListening());
    }

    void init()
    {
        // Runs before each case so that request lists and folder listings only see that case's
        // work.
        kavlo::test::resetProductStore();
        m_server->clearRequests();
    }

    void installsTwoArchives()
    {
        // Mode 0100755 marks a regular file with owner execute rights; both archives hold entries
        // under data/, so the second unpacks into a folder the first one made.
        const Archive first = serve(u"first.zip"_s,
                kavlo::test::ZipBuilder().file(u"bin/app"_s, "#!/bin/sh\n", 0100755).folder(u"data/"_s));
        // The two integrations/mac entries are expected under HOME's Applications and Desktop
        // folders, as checked after the install.
        const Archive second = serve(u"second.zip"_s,
                kavlo::test::ZipBuilder()
                        .file(u"data/values.txt"_s, "values")
                        .file(u"integrations/mac/Applications/App.app/Contents/Resources/sk.orvena.kavlo2_"_s
                                        + productId,
                                "")
                        .file(u"integrations/mac/Desktop/Desk.app/Contents/Resources/sk.orvena.kavlo2_"_s + productId,
                                ""));
        Recorder recorder;
        const Result<PVexoFile> result = install(descriptor(u"1.2.3"_s, { first, second }), &recorder);
        QVERIFY2(result.isSuccess(), qPrintable(result.trace()));
        QVERIFY(result.value);
        QCOMPARE(result.value->instalationDir(), versionDir(u"1.2.3"_s));

        QCOMPARE(readFile(versionDir(u"1.2.3"_s) + u"/bin/app"_s), QByteArray("#!/bin/sh\n"));
        QCOMPARE(readFile(versionDir(u"1.2.3"_s) + u"/data/values.txt"_s), QByteArray("values"));
        // The descriptor copy is stored as <productId>.xml inside the version folder.
        QVERIFY(QFileInfo::exists(versionDir(u"1.2.3"_s) + u"/"_s + productId + u".xml"_s));
        // Nothing but the version folder is left in the product folder.
        QCOMPARE(QDir(productDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                QStringList{ u"1.2.3"_s });
        const QString home = kavlo::test::homeDir();
        QVERIFY(QFileInfo::exists(home + u"/Applications/App.app/Contents/Resources/sk.orvena.kavlo2_"_s + productId));
        QVERIFY(QFileInfo::exists(home + u"/Desktop/Desk.app/Contents/Resources/sk.orvena.kavlo2_"_s + productId));
        // The install lock of the version must be free again after a success.
        QVERIFY(installLockFree(versionDir(u"1.2.3"_s)));

        // The first three texts come in a fixed order: the installation start, then the text for
        // waiting on another installation, then the preparation step.
        const QStringList texts = recorder.texts();
        QCOMPARE(texts.first(), u"Prebieha inštalácia produktu Test App..."_s);
        QCOMPARE(texts.at(1), u"Čakanie na ukončenie inej inštalácie."_s);
        QCOMPARE(texts.at(2), u"Príprava inštalácie."_s);
        QVERIFY(texts.contains(u"Sťahovanie archívu \"%1\"."_s.arg(m_server->url(u"/second.zip"_s).toString())));
        QVERIFY(texts.contains(u"Rozbaľovanie archívu \"%1\"."_s.arg(m_server->url(u"/first.zip"_s).toString())));
        QCOMPARE(texts.last(), u"Inštalácia produktu úspešne ukončená."_s);
        // The final report carries pct -2 and the one before it 100.
        QCOMPARE(recorder.reports().last().pct, -2);
        QCOMPARE(recorder.reports().at(recorder.reports().size() - 2).pct, 100);

        // A second call finds the version and downloads nothing.
        m_server->clearRequests();
        const Result<PVexoFile> again = install(descriptor(u"1.2.3"_s, { first, second }));
        QVERIFY(again.isSuccess() && again.value);
        QCOMPARE(again.value->instalationDir(), versionDir(u"1.2.3"_s));
        // Not even the descriptor or an archive is requested again.
        QVERIFY(m_server->requests().isEmpty());
    }

    void failuresLeaveNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the failing archive's URL

        // The bad entry gets the good archive's digest, so its download works but does not match.
        QTest::newRow("digest mismatch") << u"mismatch"_s << u"Súbor \"%1\" je poškodený."_s;
        QTest::newRow("digest missing") << u"missing"_s
                                        << u"Popisný súbor produktu neuvádza kontrolný súčet archívu \"%1\"."_s;
        // The correct digest written in hex fails the same way as a wrong one, because descriptor
        // digests are read as base64.
        QTest::newRow("digest in hex") << u"hex"_s << u"Súbor \"%1\" je poškodený."_s;
        QTest::newRow("not found") << u"404"_s << u"Nepodarilo sa otvoriť súbor \"%1\"."_s;
        // Its digest matches bytes that start like a zip but are none, so the failure comes from
        // unpacking rather than from the digest check; the expected message has no final period
        // and the comparison is exact.
        QTest::newRow("broken archive") << u"broken"_s << u"Nepodarilo sa rozbaliť archív \"%1\""_s;
    }

    void failuresLeaveNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The first archive is good and unpacked before the second one fails.
        const Archive good = serve(u"good.zip"_s, kavlo::test::ZipBuilder().file(u"a.txt"_s, "a"));
        // Not const: each kind alters this entry or the server's resource after serve.
        Archive bad = serve(u"bad.zip"_s, kavlo::test::ZipBuilder().file(u"b.txt"_s, "b"));
        // Read before any change, for the hex row.
        const QByteArray badBytes = readFile(m_files.filePath(u"bad.zip"_s));
        if (kind == u"mismatch"_s)
            bad.sha256 = good.sha256;
        else if (kind == u"missing"_s)
            bad.sha256.clear();
        else if (kind == u"hex"_s)
            bad.sha256 = QString::fromLatin1(QCryptographicHash::hash(badBytes, QCryptographicHash::Sha256).toHex());
        else if (kind == u"404"_s)
            m_server->removeResource(u"/bad.zip"_s);
        else if (kind == u"broken"_s) {
            // Begins like a zip archive but holds no valid archive structure.
            const QByteArray broken = "PK\x03\x04 not really an archive";
            m_server->setBody(u"/bad.zip"_s, broken);
            bad.sha256 = digestOf(broken);
        }

        const Result<PVexoFile> result = install(descriptor(u"2.0"_s, { good, bad }));
        QVERIFY(result.isError());
        // The whole user message is compared, with the failing archive's full URL filled in.
        QCOMPARE(result.findUserMessage().toString(), message.arg(m_server->url(u"/bad.zip"_s).toString()));
        // Nothing survives, not even a.txt from the good archive that was unpacked first, nor any
        // temporary folder.
        QCOMPARE(treeOf(productDir()), QStringList());
        QVERIFY(installLockFree(versionDir(u"2.0"_s)));
        // With no digest the installation stops before bad.zip is ever requested.
        if (kind == u"missing"_s)
            QVERIFY(m_server->requests(u"/bad.zip"_s).isEmpty());
    }

    void descriptorWithoutArchivesHoldsOnlyTheCopy()
    {
        const Result<PVexoFile> result = install(descriptor(u"3.0"_s, {}));
        QVERIFY2(result.isSuccess() && result.value, qPrintable(result.trace()));
        // With no archives the version folder holds just the descriptor copy.
        QCOMPARE(treeOf(versionDir(u"3.0"_s)), QStringList{ productId + u".xml"_s });
    }

    void brokenVersionFolderIsReplaced()
    {
        // A stale version folder with an extra file and a subfolder lacking owner write
        // permission; the whole folder is still expected to be replaced.
        writeFile(versionDir(u"4.0"_s) + u"/stale.txt"_s, "stale");
        QDir(versionDir(u"4.0"_s)).mkdir(u"locked"_s);
        QFile::setPermissions(versionDir(u"4.0"_s) + u"/locked"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const Archive archive = serve(u"four.zip"_s, kavlo::test::ZipBuilder().file(u"new.txt"_s, "new"));
        const Result<PVexoFile> result = install(descriptor(u"4.0"_s, { archive }));
        QVERIFY2(result.isSuccess() && result.value, qPrintable(result.trace()));
        QCOMPARE(treeOf(versionDir(u"4.0"_s)), (QStringList{ u"new.txt"_s, productId + u".xml"_s }));
        // No temporary or removed folders are left beside 4.0.
        QCOMPARE(QDir(productDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{ u"4.0"_s });
    }

    void brokenVersionFolderInUseStays()
    {
        writeFile(versionDir(u"4.1"_s) + u"/stale.txt"_s, "stale");
        QProcess holder;
        // helper_lockholder prints "ready", then on "use<TAB><folder>" marks that folder as in use
        // by its own process and answers "use ok".
        holder.start(kavlo::test::helperPath(u"helper_lockholder"_s), {});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        holder.write("use\t" + versionDir(u"4.1"_s).toUtf8() + "\n");
        QVERIFY(holder.waitForReadyRead(10000));
        QVERIFY(holder.readLine().startsWith("use ok"));

        const Archive archive = serve(u"four.zip"_s, kavlo::test::ZipBuilder().file(u"new.txt"_s, "new"));
        const Result<PVexoFile> result = install(descriptor(u"4.1"_s, { archive }));
        // The folder is in use elsewhere, so the install fails with "in use" in its trace and the
        // stale folder is left exactly as it was.
        QVERIFY(result.isError());
        QVERIFY2(result.trace().contains(u"in use"_s), qPrintable(result.trace()));
        QCOMPARE(treeOf(versionDir(u"4.1"_s)), QStringList{ u"stale.txt"_s });
        QCOMPARE(QDir(productDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{ u"4.1"_s });
        // Closing the helper's input is what lets it finish, which is waited for just below.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    void idsThatNameNoProduct_data()
    {
        QTest::addColumn<QString>("id");
        // Ids that must be refused: empty, "..", one with a control character, and the
        // store-reserved names listed next.
        QTest::newRow("empty") << QString();
        QTest::newRow("dot dot") << u".."_s;
        QTest::newRow("control character") << u"a\x01z"_s;
        // Names the store would hide from its listings or delete as leftovers of its own.
        QTest::newRow("ends in .del") << u"sk.orvena.app.del"_s;
        QTest::newRow("ends in .tmp") << u"sk.orvena.app.tmp"_s;
        QTest::newRow("hidden") << u".sk.orvena.app"_s;
        // Once its slashes go, "/.app" becomes a hidden name.
        QTest::newRow("hidden after its slashes go") << u"/.app"_s;
    }

    void idsThatNameNoProduct()
    {
        QFETCH(QString, id);
        // Decoys in the working folder: an empty path would mean this folder.
        QTemporaryDir work;
        writeFile(work.filePath(u"decoy/file.txt"_s), "decoy");
        const QString before = QDir::currentPath();
        // The working folder is moved into a folder of decoys, so any path built from a bad id
        // relative to it would touch them.
        QVERIFY(QDir::setCurrent(work.path()));
        // No XML can carry every such id: a dummy descriptor stands in.
        const Result<PVexoFile> file = VexoFile::createDummy(id, u"Bad"_s, u"Orvena a.s."_s);
        QVERIFY(file.isSuccess());
        const Result<PVexoFile> result = install(file.value);
        // Restored before any check, since a failing QVERIFY returns at once and would leave the
        // working folder changed.
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(result.isError());
        QVERIFY2(result.trace().contains(u"Invalid product id"_s), qPrintable(result.trace()));
        // The user message quotes the id exactly as given.
        QCOMPARE(result.findUserMessage().toString(),
                u"Produkt \"%1\" nemožno nainštalovať: jeho identifikátor nie je platný."_s.arg(id));
        // The decoys are untouched and nothing was created in the products folder.
        QCOMPARE(treeOf(work.path()), (QStringList{ u"decoy"_s, u"decoy/file.txt"_s }));
        QCOMPARE(treeOf(InstallationManager::instance()->dirProducts()), QStringList());
    }

    // Clean-ups in other threads keep removing the empty product folder while versions are installed into it:
    // every installation succeeds.
    void cleanUpRacingInstallations()
    {
        // Two cleaners call cleanProductById over and over with a callback that ignores its
        // reports, until stop is set.
        std::atomic<bool> stop{ false };
        QList<QThread *> cleaners;
        for (int i = 0; i < 2; ++i) {
            cleaners.append(QThread::create([&] {
                while (!stop.load())
                    InstallationManager::instance()->cleanProductById(productId, [](bool, QString, int) {});
            }));
            cleaners.last()->start();
        }
        // Both threads are stopped and joined before they are deleted, even when a check in the
        // loop returns early.
        const auto joined = qScopeGuard([&] {
            stop.store(true);
            for (QThread *cleaner : std::as_const(cleaners)) {
                cleaner->wait();
                delete cleaner;
            }
        });
        // Forty versions, each installed while the cleaners run.
        for (int i = 0; i < 40; ++i) {
            const QString version = u"9.%1"_s.arg(i);
            const Result<PVexoFile> result = install(descriptor(version, {}));
            QVERIFY2(result.isSuccess() && result.value, qPrintable(u"%1: %2"_s.arg(version, result.trace())));
            // Empty again for the next round.
            InstallationManager::instance()->clearCache();
            QVERIFY(removeTree(versionDir(version)));
        }
    }

    // The disk fills up during the download: a write failure naming the download file and the reason, with the
    // disk-space advice. Needs a small file system of its own, mounted in a mount namespace.
    void fullDiskDuringTheDownload()
    {
        // Mounting a tmpfs needs root, and the helper needs a mount namespace; without either the
        // case is skipped.
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        if (QProcess::execute(u"unshare"_s, { u"--mount"_s, u"true"_s }) != 0)
            QSKIP("no mount namespace here");
        // A 2 MiB payload filled with a varying pattern, against the 256k tmpfs mounted below.
        QByteArray big(2 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        const Archive archive = serve(u"large.zip"_s, kavlo::test::ZipBuilder().file(u"large.bin"_s, big));
        const QString path = writeDescriptorFile(u"10.0"_s, { archive });
        // The product folder must exist to serve as the mount point.
        QVERIFY(QDir().mkpath(productDir()));
        QProcess installer;
        // In a private mount namespace sh mounts the tmpfs over the product folder ($0), exits 99
        // if that fails, and otherwise execs helper_install with the descriptor path and URL ($@).
        installer.start(u"unshare"_s,
                { u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                        u"mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 99; exec \"$@\""_s, productDir(),
                        kavlo::test::helperPath(u"helper_install"_s), path, m_server->url(u"/app.xml"_s).toString() });
        QVERIFY(installer.waitForFinished(60000));
        if (installer.exitCode() == 99)
            QSKIP("no mount namespace here");
        const QString output = QString::fromUtf8(installer.readAllStandardOutput());
        // The helper's final line starts with "result error "; everything from there on is
        // checked.
        const qsizetype at = output.indexOf(u"result error "_s);
        QVERIFY2(at >= 0, qPrintable(output + QString::fromLocal8Bit(installer.readAllStandardError())));
        const QString result = output.mid(at);
        // The user part must name a download file called <version>.<six characters>.tmp.<six
        // characters> inside the product folder, followed by the reason and the advice, with " ||
        // " between the parts.
        const QRegularExpression user(
                u" \\|\\| user: Zápis do súboru \"%1/10\\.0\\.[A-Za-z0-9]{6}\\.tmp\\.[A-Za-z0-9]{6}\" "
                u"zlyhal\\. Dôvod: Nedostatok voľného miesta\\. \\|\\| advice: Skontrolujte miesto na "
                u"disku\\.\n"_s.arg(QRegularExpression::escape(productDir())));
        QVERIFY2(user.match(result).hasMatch(), qPrintable(result));
        // The system's own reason text is also kept in the result.
        QVERIFY2(result.contains(u"No space left on device"_s), qPrintable(result));
    }

    void interruptedWhileWaiting()
    {
        const QString dir = versionDir(u"5.0"_s);
        // The test thread holds the version's install lock, so the installation below can only
        // wait.
        const auto held = LockManager::instance()->lockInstallLock(dir);
        QVERIFY(held.isSuccess() && held.value);
        const PVexoFile file = descriptor(u"5.0"_s, {});
        Recorder recorder;
        std::atomic<bool> interrupted{ false };
        // The installation thread catches InterruptedException and notes it; any other outcome
        // leaves interrupted false.
        QThread *thread = QThread::create([&] {
            try {
                InstallationManager::instance()->installProduct(file, recorder.callback(), noStep);
            } catch (const InterruptedException &) {
                interrupted = true;
            }
        });
        thread->start();
        // Waits until the waiting text appears, then 1.2 s more, so the thread is well into its
        // wait.
        QTRY_VERIFY(recorder.texts().contains(u"Čakanie na ukončenie inej inštalácie."_s));
        QThread::msleep(1200);
        QElapsedTimer timer;
        timer.start();
        thread->requestInterruption();
        QVERIFY(thread->wait(5000));
        // Interruption must end the wait in under a second.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        delete thread;
        QVERIFY(interrupted);
        // It never got past waiting, and nothing was created in the products folder.
        QVERIFY(!recorder.texts().contains(u"Príprava inštalácie."_s));
        QCOMPARE(treeOf(InstallationManager::instance()->dirProducts()), QStringList());
    }

    void secondProcessWaitsForTheFirst()
    {
        const Archive archive = serve(u"six.zip"_s, kavlo::test::ZipBuilder().file(u"six.txt"_s, "6"));
        const QString path = writeDescriptorFile(u"6.0"_s, { archive });
        QProcess first;
        // With a third argument helper_install prints "stopped" and waits for "go" on its input,
        // holding the install lock meanwhile.
        first.start(kavlo::test::helperPath(u"helper_install"_s),
                { path, m_server->url(u"/app.xml"_s).toString(), u"Sťahovanie"_s });
        QVERIFY(first.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("stopped\n"), 20000);

        // This process waits while the first one holds the install lock.
        Recorder recorder;
        Result<PVexoFile> result;
        QThread *thread = QThread::create([&] {
            result = InstallationManager::instance()->installProduct(
                    descriptor(u"6.0"_s, { archive }), recorder.callback(), noStep);
        });
        thread->start();
        QTRY_VERIFY(recorder.texts().contains(u"Čakanie na ukončenie inej inštalácie."_s));
        // Still waiting after 1.5 s: no preparation text while the first process holds the lock.
        QThread::msleep(1500);
        QVERIFY(!recorder.texts().contains(u"Príprava inštalácie."_s));

        // "go" lets the first process finish; it must report the 6.0 version folder as its result.
        first.write("go\n");
        QVERIFY(first.waitForFinished(30000));
        output += first.readAllStandardOutput();
        QVERIFY2(output.contains("result ok " + versionDir(u"6.0"_s).toUtf8()), output.constData());
        QVERIFY(thread->wait(20000));
        delete thread;
        QVERIFY2(result.isSuccess() && result.value, qPrintable(result.trace()));
        QCOMPARE(result.value->instalationDir(), versionDir(u"6.0"_s));
        // Only one download in total: this process finds the version the first one made and
        // reports no download of its own.
        QCOMPARE(m_server->requests(u"/six.zip"_s).size(), 1);
        QVERIFY(!recorder.texts().contains(
                u"Sťahovanie archívu \"%1\"."_s.arg(m_server->url(u"/six.zip"_s).toString())));
    }

    void killedInstallerLeavesNoVersion_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("during the download") << u"download"_s;
        QTest::newRow("during the unpack") << u"unpack"_s;
        QTest::newRow("before the rename") << u"rename"_s;
    }

    void killedInstallerLeavesNoVersion()
    {
        QFETCH(QString, point);
        kavlo::test::ZipBuilder zip;
        // 600 small files in 30 folders, so the unpack takes long enough to be caught midway.
        for (int i = 0; i < 600; ++i)
            zip.file(u"files/%1/file%2.txt"_s.arg(i % 30).arg(i), QByteArray(200, 'x'));
        Archive archive = serve(u"seven.zip"_s, zip);
        if (point == u"download"_s) {
            TestHttpServer::Resource stalled;
            stalled.body = readFile(m_files.filePath(u"seven.zip"_s));
            // The server stops sending after half of the body, so the download cannot finish.
            stalled.stallAfter = stalled.body.size() / 2;
            m_server->setResource(u"/seven.zip"_s, stalled);
        }
        const QString path = writeDescriptorFile(u"7.0"_s, { archive });
        QProcess installer;
        installer.start(
                kavlo::test::helperPath(u"helper_install"_s), { path, m_server->url(u"/app.xml"_s).toString() });
        QVERIFY(installer.waitForStarted());
        QByteArray output;
        if (point == u"download"_s) {
            // Waits until some of the body has gone out, then a little more.
            QTRY_VERIFY_WITH_TIMEOUT(m_server->bodyBytesSent() > 0, 20000);
            QThread::msleep(200);
        } else if (point == u"unpack"_s) {
            // The unpack text shows up on the helper's output.
            QTRY_VERIFY_WITH_TIMEOUT((output += installer.readAllStandardOutput()).contains("Rozbaľovanie"), 20000);
        } else {
            // The offline copy is written into the temporary folder right before the rename.
            QElapsedTimer timer;
            timer.start();
            bool seen = false;
            // Polls for up to 20 s for a .tmp folder that already holds the descriptor copy.
            while (!seen && timer.elapsed() < 20000) {
                for (const QString &name : QDir(productDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    if (name.endsWith(u".tmp"_s)
                            && QFileInfo::exists(productDir() + u"/"_s + name + u"/"_s + productId + u".xml"_s))
                        seen = true;
                }
            }
            QVERIFY(seen);
        }
        ::kill(pid_t(installer.processId()), SIGKILL);
        QVERIFY(installer.waitForFinished(10000));
        // The full body is served again, so later requests are not stalled.
        m_server->setBody(u"/seven.zip"_s, readFile(m_files.filePath(u"seven.zip"_s)));

        InstallationManager *manager = InstallationManager::instance();
        // Without a renamed version folder no version may be listed; with one, it must load and
        // hold all 30 folders.
        if (point != u"rename"_s || !QFileInfo::exists(versionDir(u"7.0"_s))) {
            // No version, or a complete one that loads.
            QCOMPARE(manager->listVersions(productDir()), QList<QVersionNumber>());
        } else {
            const Result<PVexoFile> found = manager->getInstalledVexoFileById(productId, QVersionNumber(7));
            QVERIFY(found.isSuccess() && found.value);
            QCOMPARE(QDir(versionDir(u"7.0"_s) + u"/files"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 30);
            // Cleared so later cleaning sees the store as it is on disk.
            manager->clearCache();
        }

        // The dead installer's lock row may still be valid for a few seconds: its leftovers go by age.
        manager->setClock([] { return QDateTime::currentDateTime().addDays(2); });
        // With the clock two days ahead, every leftover counts as old enough to go.
        QVERIFY(manager->cleanTemp([](bool, QString, int) {}));
        manager->setClock(nullptr);
        // Besides a completed 7.0, nothing may remain.
        QStringList left = QDir(productDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        left.removeAll(u"7.0"_s);
        QCOMPARE(left, QStringList());
    }

    void leftoversOfADeadInstallerGoAtOnceWithoutItsLock()
    {
        const QString dir = productDir();
        // Leftovers named <version>.<six characters>.tmp and .tmp.<six characters>; notes.tmp.txt
        // does not follow that pattern and must stay.
        QDir().mkpath(dir + u"/8.0.abcdef.tmp/sub"_s);
        writeFile(dir + u"/8.0.abcdef.tmp.ghijkl"_s, "partial");
        QDir().mkpath(dir + u"/8.1.abcdef.tmp"_s);
        writeFile(dir + u"/8.1.abcdef.tmp.ghijkl"_s, "partial");
        writeFile(dir + u"/notes.tmp.txt"_s, "kept");
        // 8.1 is being installed by a live process.
        const auto held = LockManager::instance()->lockInstallLock(versionDir(u"8.1"_s));
        QVERIFY(held.isSuccess() && held.value);
        // 8.0's leftovers go at once, with no age check, because nobody holds its lock; 8.1's stay
        // because its lock is held.
        QVERIFY(InstallationManager::instance()->cleanTemp([](bool, QString, int) {}));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                (QStringList{ u"8.1.abcdef.tmp"_s, u"8.1.abcdef.tmp.ghijkl"_s, u"notes.tmp.txt"_s }));
    }

    // The user may not write to the products folder: the failure says so, in the log and to the user, with
    // the folder it could not create; not the reason of some later call.
    void productFolderNotWritable()
    {
        if (::geteuid() != 0)
            QSKIP("dropping privileges with setpriv needs root");
        QTemporaryDir home(QDir::tempPath() + u"/kavlo2-home-XXXXXX"_s);
        QVERIFY(home.isValid());
        const QString products = home.path() + u"/.orvena/kavlo2/products"_s;
        QVERIFY(QDir().mkpath(products));
        const QString descriptorFile = home.filePath(u"app.xml"_s);
        writeFile(descriptorFile, descriptorBytes(u"8.0"_s, {}));
        // The home belongs to user 65534, but products belongs to root with mode 0755, so that
        // user can read it but create nothing inside.
        QVERIFY(QProcess::execute(u"chown"_s, { u"-R"_s, u"65534:65534"_s, home.path() }) == 0);
        QVERIFY(QProcess::execute(u"chown"_s, { u"0:0"_s, products }) == 0);
        QVERIFY(QProcess::execute(u"chmod"_s, { u"0755"_s, products }) == 0);

        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        helper.setProcessEnvironment(env);
        // setpriv runs the helper as 65534 with no extra groups and HOME pointed at the temporary
        // home.
        helper.start(u"setpriv"_s,
                { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                        kavlo::test::helperPath(u"helper_install"_s), descriptorFile,
                        m_server->url(u"/app.xml"_s).toString() });
        QVERIFY(helper.waitForFinished(60000));
        const QString out = QString::fromUtf8(helper.readAllStandardOutput());
        QVERIFY2(out.contains(u"result error "_s), qPrintable(out));
        QVERIFY2(out.contains(u"Could not create the product folder"_s), qPrintable(out));
        QVERIFY2(out.contains(u"Permission denied"_s), qPrintable(out));
        // The reported reason must be the denied permission, not the missing-file error of a later
        // call.
        QVERIFY2(!out.contains(u"No such file or directory"_s), qPrintable(out));
        // The user message is the text between " || user: " and " || advice: ".
        const QString user = out.section(u" || user: "_s, 1).section(u" || advice: "_s, 0, 0).trimmed();
        QVERIFY2(user.startsWith(u"Zápis do súboru \""_s + products + u"/"_s), qPrintable(out));
        QVERIFY2(user.endsWith(u" Dôvod: Prístup odmietnutý."_s), qPrintable(out));
        // Nothing was created inside the products folder.
        QCOMPARE(QDir(products).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

KAVLO_TEST_MAIN(TestProductInstallation)
#include "tst_productinstallation.moc"
