/*
 * Tests ArchiveExtractor: each extraction goes into a fresh temporary tree and is checked for
 * entry kinds, modes, times, link texts, contents and the archive's uncompressed size. Hostile
 * archives (escaping names and links, lying headers, unsupported types, corrupt data) must fail
 * with a given trace text. They must also leave every entry outside the target exactly as
 * snapshot() recorded it before the run. init() plants a decoy file, an outside folder and a link
 * to it around the target, and cleanup() restores owner rights so the tree can be deleted. Cases
 * that depend on permissions run the extraction through the helper_extract process, as an
 * unprivileged user when the test runs as root.
 */
#include "install/archiveextractor.h"
#include "testsupport.h"
#include "zipbuilder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kavlo::test::patchFile;
using kavlo::test::readFile;
using kavlo::test::writeFile;
using kavlo::test::ZipBuilder;

namespace {

// DOS times have a resolution of two seconds and are local: even seconds, away from any clock change.
time_t at(int day, int hour)
{
    // Example: at(1, 1) is 1 June 2021 at 01:20:30 local time, and at(5, 6) is 5 June at 06:20:30;
    // every value has 30 seconds, so it is even.
    return QDateTime(QDate(2021, 6, day), QTime(hour, 20, 30)).toSecsSinceEpoch();
}

// Returns lstat's result with st_mode 0 when the path cannot be read, so a missing entry gives
// mode 0 instead of failing the test.
struct stat lstatOf(const QString &path)
{
    // Zeroed so that every field of a failed lstat is defined before it is compared.
    struct stat status = {};
    // lstat does not follow links: a link is described by itself, never by what it points to.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

// Returns a link's text, not resolved, or an empty string when the path is not a link or cannot be
// read.
QString linkText(const QString &path)
{
    char buffer[4096];
    // readlink does not end the text with a NUL, so only `length` bytes are taken from the buffer.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

// Everything below `root` but the subtree `skip`, each entry with its kind, mode, modification time, size,
// link text and content digest: a planted decoy that is written, linked, chmodded or touched shows up.
QMap<QString, QString> snapshot(const QString &root, const QString &skip)
{
    QMap<QString, QString> entries;
    // Builds one line per entry: octal mode, mtime as seconds.nanoseconds and size, then the link
    // text for a link or the SHA-256 of the content for a regular file.
    const auto describe = [](const QString &path) {
        const struct stat status = lstatOf(path);
        // The mode is printed in octal, so the type bits and the permission bits both count in the
        // comparison.
        QString text = u"%1 %2.%3 %4"_s.arg(status.st_mode, 0, 8)
                               .arg(status.st_mtim.tv_sec)
                               .arg(status.st_mtim.tv_nsec)
                               .arg(status.st_size);
        if (S_ISLNK(status.st_mode))
            text += u" -> "_s + linkText(path);
        else if (S_ISREG(status.st_mode))
            text += u" "_s
                    + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        return text;
    };
    // The root itself is described too, so a change to the top folder's mode or time shows up as
    // well.
    entries.insert(root, describe(root));
    QDirIterator it(
            root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Both the skipped path and everything below it are left out, and the trailing slash keeps
        // a sibling such as target2 in the snapshot.
        if (path == skip || path.startsWith(skip + u"/"_s))
            continue;
        entries.insert(path, describe(path));
    }
    return entries;
}

// Every entry below `root`, `root` included, links not followed.
QStringList tree(const QString &root)
{
    // The list starts with the root, so the checks in lyingSizes and declaredTotalBeyondFreeSpace
    // can expect just the target when nothing was extracted.
    QStringList paths{ root };
    QDirIterator it(
            root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

// Hands the tree to another user (for the unprivileged extraction) and back.
void chownTree(const QString &root, uid_t uid, gid_t gid)
{
    // Uses lchown, so each link changes owner itself and its target is not touched.
    for (const QString &path : tree(root)) {
        if (::lchown(QFile::encodeName(path).constData(), uid, gid) != 0)
            qWarning("lchown %s failed", qPrintable(path));
    }
}

// Read-only folders left by a test would stop the removal of the tree.
void makeRemovable(const QString &root)
{
    // Only folders are changed: owner read, write and execute are added to the mode they already
    // have, so their contents can be deleted.
    for (const QString &path : tree(root)) {
        const struct stat status = lstatOf(path);
        if (S_ISDIR(status.st_mode))
            ::chmod(QFile::encodeName(path).constData(), status.st_mode | S_IRWXU);
    }
}

// Makes both headers of every entry whose name `size` knows declare that uncompressed size: headers that
// lie, as only a hostile packer writes them. Returns how many headers were changed.
int declareSizes(const QString &path, const QMap<QByteArray, quint32> &size)
{
    // Reads the archive, overwrites the uncompressed size fields in memory and writes it back; the
    // compressed data and the CRC stay as they were.
    QByteArray bytes = readFile(path);
    int patched = 0;
    // Looks at every "PK" and needs at least 46 bytes from it, the fixed length of a central
    // directory entry; a match that is not one of the two signatures is passed over.
    for (qsizetype at = 0; (at = bytes.indexOf("PK", at)) >= 0 && bytes.size() - at >= 46; ++at) {
        const uchar *header = reinterpret_cast<const uchar *>(bytes.constData() + at);
        qsizetype sizeField = 0;
        qsizetype nameLengthField = 0;
        qsizetype nameField = 0;
        // ZIP local file header: uncompressed size at offset 22, name length at 26, name from 30.
        if (qFromLittleEndian<quint32>(header) == 0x04034b50) { // local header
            sizeField = 22;
            nameLengthField = 26;
            nameField = 30;
        } else if (qFromLittleEndian<quint32>(header) == 0x02014b50) { // central directory entry
            sizeField = 24;
            nameLengthField = 28;
            nameField = 46;
        } else {
            continue;
        }
        // The name is compared as raw bytes, so the map's keys must be the UTF-8 names exactly as
        // they are stored in the archive.
        const QByteArray name = bytes.mid(at + nameField, qFromLittleEndian<quint16>(header + nameLengthField));
        if (!size.contains(name))
            continue;
        // A name found in the map counts once for each header it has, so a normal entry gives 2,
        // as the callers check.
        qToLittleEndian<quint32>(size.value(name), bytes.data() + at + sizeField);
        ++patched;
    }
    writeFile(path, bytes);
    return patched;
}

// Builds the archive of one case, planting what the case needs below `work`.
using Build = std::function<void(const QString &work, const QString &zip)>;

} // namespace

// Registers Build so that QTest data columns can hold it, as refused_data does.
Q_DECLARE_METATYPE(Build)

class TestArchiveExtractor : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_work = nullptr;

    // Each test gets its own temporary folder from init(); the getters are only valid between
    // init() and cleanup().
    QString work() const { return m_work->path(); }
    // The target lies one level below sandbox, so "../decoy.txt" from the target lands on the
    // planted decoy and "../target2" on a sibling whose name starts with the target's.
    QString target() const { return work() + u"/sandbox/target"_s; }
    QString zip() const { return work() + u"/archive.zip"_s; }

    // Runs the extraction without root's privileges where the test runs as root, in a process of its own.
    bool extractUnprivileged(const QString &into, QString *errors)
    {
        // The extraction runs in its own process, so the test can drop root's privileges for it
        // without dropping them for the test itself.
        QProcess process;
        const QString helper = kavlo::test::helperPath(u"helper_extract"_s);
        // Root ignores permission bits, which would hide failures on read-only folders. The tree
        // is therefore handed to uid and gid 65534, and setpriv runs the helper under them with no
        // supplementary groups.
        if (::geteuid() == 0) {
            chownTree(work(), 65534, 65534);
            process.start(u"setpriv"_s,
                    { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s, helper, zip(), into });
        } else {
            process.start(helper, { zip(), into });
        }
        // Waits up to 60 seconds; after a timeout the result is false and errors are not filled
        // in.
        if (!process.waitForFinished(60000))
            return false;
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
        // Ownership goes back to root so the checks and cleanup() work on the tree as before.
        if (::geteuid() == 0)
            chownTree(work(), 0, 0);
        // The helper exits 0 only on success, so a crash or any other exit code counts as a failed
        // extraction.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Checks one extracted entry with lstat (and readlink for links); mtime 0 leaves the time out.
    void checkEntry(const QString &name, mode_t type, mode_t mode, time_t mtime, const QByteArray &content = {})
    {
        // Names are relative to the target; the name goes into every comparison string so a
        // failure shows which entry differs.
        const QString path = target() + u"/"_s + name;
        const struct stat status = lstatOf(path);
        QVERIFY2((status.st_mode & S_IFMT) == type, qPrintable(name));
        // Permissions are not compared for links; for other kinds only the low 12 bits are
        // compared, as four octal digits.
        if (type != S_IFLNK)
            QCOMPARE(u"%1 %2"_s.arg(name).arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')),
                    u"%1 %2"_s.arg(name).arg(mode, 4, 8, QLatin1Char('0')));
        // An mtime of 0 skips the time check, for cases such as modesWhateverTheUmask where the
        // builder's default time is used.
        if (mtime)
            QCOMPARE(u"%1 %2"_s.arg(name).arg(status.st_mtim.tv_sec), u"%1 %2"_s.arg(name).arg(mtime));
        // For a link, `content` is the expected link text; for a regular file it is the expected
        // bytes.
        if (type == S_IFLNK)
            QCOMPARE(linkText(path), QString::fromUtf8(content));
        else if (type == S_IFREG)
            QCOMPARE(readFile(path), content);
    }

private slots:
    void init()
    {
        // The pattern is placed under the system's temporary path; the XXXXXX part is replaced to
        // make the name unique.
        m_work = new QTemporaryDir(QDir::tempPath() + u"/kavlo2-extract-XXXXXX"_s);
        QVERIFY(m_work->isValid());
        // Only the target is created here; cases that need a missing target, such as emptyArchive,
        // use another path below work().
        QVERIFY(QDir().mkpath(target()));
        QVERIFY(QDir().mkpath(work() + u"/outside"_s));
        writeFile(work() + u"/sandbox/decoy.txt"_s, "decoy");
        writeFile(work() + u"/outside/keep.txt"_s, "keep");
        // The planted link inside the sandbox points at the outside folder, so a case that follows
        // it escapes the target.
        QVERIFY(QFile::link(work() + u"/outside"_s, work() + u"/sandbox/outside-link"_s));
    }

    void cleanup()
    {
        // Must come before the delete: a folder left read-only (app/ro, app/locked) would stop
        // QTemporaryDir from removing its contents.
        makeRemovable(work());
        delete m_work;
        m_work = nullptr;
    }

    void kindsModesAndTimes()
    {
        // The stored modes include the type bits (040 folder, 0100 file) and special bits, so the
        // test can see what is dropped.
        ZipBuilder()
                .folder(u"app/"_s, 040755, at(1, 1))
                .folder(u"app/ro/"_s, 040555, at(2, 2))
                .file(u"app/ro/data.txt"_s, "data", 0100644, at(3, 3))
                // An empty subfolder after its read-only parent: created with the others, its mode and time
                // set before the parent's.
                .folder(u"app/ro/empty/"_s, 040700, at(4, 4))
                .file(u"app/bin/run"_s, "#!/bin/sh\n", 0104755, at(5, 5))
                .file(u"app/bin/sticky"_s, "s", 0103775, at(5, 6))
                .file(u"app/secret"_s, "only owner read", 0100000, at(6, 6))
                .folder(u"app/locked/"_s, 040000, at(7, 7))
                .link(u"app/current"_s, "bin", at(8, 8))
                .link(u"app/Resources/data"_s, "../ro/data.txt", at(9, 9))
                .file(u"app/current/tool"_s, "through an inner link", 0100750, at(10, 10))
                .file(u"deep/a/b/readme.txt"_s, "no folder entries", 0100640, at(11, 11))
                .file(u"dup.txt"_s, "first", 0100644, at(12, 12))
                .file(u"./dup.txt"_s, "second", 0100600, at(13, 13))
                .entry(u"dos.txt"_s, "dos", ZIP_OPSYS_DOS, 0x20, at(14, 14))
                .entry(u"dos-ro.txt"_s, "dos ro", ZIP_OPSYS_DOS, 0x21, at(15, 15))
                .entry(u"dosdir/"_s, {}, ZIP_OPSYS_DOS, 0x10, at(16, 16))
                .entry(u"dos-ro-dir/"_s, {}, ZIP_OPSYS_DOS, 0x11, at(17, 17))
                .entry(u"dos-ro-dir/inside.txt"_s, "inside", ZIP_OPSYS_DOS, 0x20, at(18, 18))
                .write(zip());

        // Runs unprivileged, so the read-only and owner-less folders behave as they would for an
        // ordinary user.
        QString errors;
        QVERIFY2(extractUnprivileged(target(), &errors), qPrintable(errors));

        checkEntry(u"app"_s, S_IFDIR, 0755, at(1, 1));
        checkEntry(u"app/ro"_s, S_IFDIR, 0555, at(2, 2));
        checkEntry(u"app/ro/data.txt"_s, S_IFREG, 0644, at(3, 3), "data");
        checkEntry(u"app/ro/empty"_s, S_IFDIR, 0700, at(4, 4));
        // Set-user-id, set-group-id and sticky bits are dropped.
        checkEntry(u"app/bin/run"_s, S_IFREG, 0755, at(5, 5), "#!/bin/sh\n");
        // Stored 0103775: the set-group-id and sticky bits go, and group write is masked, which
        // leaves 0755.
        checkEntry(u"app/bin/sticky"_s, S_IFREG, 0755, at(5, 6), "s");
        // Owner read is always given, owner execute to every folder.
        checkEntry(u"app/secret"_s, S_IFREG, 0400, at(6, 6), "only owner read");
        // Stored 040000: a folder gets owner read and owner execute, so it becomes 0500.
        checkEntry(u"app/locked"_s, S_IFDIR, 0500, at(7, 7));
        // Links keep their text and get their own time; what they point to keeps its own.
        checkEntry(u"app/current"_s, S_IFLNK, 0, at(8, 8), "bin");
        checkEntry(u"app/Resources/data"_s, S_IFLNK, 0, at(9, 9), "../ro/data.txt");
        QCOMPARE(readFile(target() + u"/app/Resources/data"_s), "data"_ba);
        // The tool entry was written through the app/current link made just before it, so it lands
        // in app/bin, which has no folder entry of its own.
        checkEntry(u"app/bin/tool"_s, S_IFREG, 0750, at(10, 10), "through an inner link");
        checkEntry(u"deep/a/b/readme.txt"_s, S_IFREG, 0640, at(11, 11), "no folder entries");
        QVERIFY(S_ISDIR(lstatOf(target() + u"/deep/a/b"_s).st_mode));
        // Another name of the same path: the later entry wins.
        checkEntry(u"dup.txt"_s, S_IFREG, 0600, at(13, 13), "second");
        // DOS attributes: a plain file becomes 0644, the read-only bit gives 0444, and a folder
        // becomes 0744, or 0544 when read-only.
        checkEntry(u"dos.txt"_s, S_IFREG, 0644, at(14, 14), "dos");
        checkEntry(u"dos-ro.txt"_s, S_IFREG, 0444, at(15, 15), "dos ro");
        checkEntry(u"dosdir"_s, S_IFDIR, 0744, at(16, 16));
        checkEntry(u"dos-ro-dir"_s, S_IFDIR, 0544, at(17, 17));
        checkEntry(u"dos-ro-dir/inside.txt"_s, S_IFREG, 0644, at(18, 18), "inside");

        // No temporary file is left beside the written ones.
        QDirIterator it(target(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // A leftover name containing ".part" would mean a temporary file from writing was not
        // renamed or removed.
        while (it.hasNext())
            QVERIFY2(!it.next().contains(u".part"_s), qPrintable(it.filePath()));
    }

    void targetReachedThroughALink()
    {
        // The target's own path runs through a link; its entries, links inside included, still land in it.
        const QString real = work() + u"/real/target"_s;
        // work/via points to work/real, so work/via/target and work/real/target are the same
        // folder.
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(work() + u"/real"_s, work() + u"/via"_s));
        ZipBuilder()
                .folder(u"Versions/A/"_s)
                .file(u"Versions/A/lib.so"_s, "lib")
                .link(u"Versions/Current"_s, "A")
                .link(u"lib.so"_s, "Versions/Current/lib.so")
                .write(zip());
        ArchiveExtractor extractor(zip());
        // Results are checked under the real path: lib.so reached through Versions/Current must
        // exist in it, and the link text stays relative as stored.
        const Result<> extracted = extractor.extract(QDir(work() + u"/via/target"_s));
        QVERIFY2(extracted.isSuccess(), qPrintable(extracted.trace()));
        QCOMPARE(readFile(real + u"/lib.so"_s), "lib"_ba);
        QCOMPARE(linkText(real + u"/Versions/Current"_s), u"A"_s);
    }

    void emptyArchive()
    {
        // An archive without entries: extraction succeeds without creating the target, and the
        // total size is 0.
        ZipBuilder::writeEmpty(zip());
        const QString fresh = work() + u"/fresh"_s;
        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(fresh));
        QVERIFY2(extracted.isSuccess(), qPrintable(extracted.trace()));
        // The target folder is only created when there is something to write.
        QVERIFY(!QFileInfo::exists(fresh));
        const Result<qint64> size = extractor.uncompressedSize();
        QVERIFY(size.isSuccess());
        QCOMPARE(size.value, 0);
    }

    void uncompressedSize()
    {
        // Expected 100001: 100000 bytes of the file plus the one byte of the link text "a"; the
        // folder adds nothing.
        ZipBuilder().deflate().file(u"a"_s, QByteArray(100000, 'a')).folder(u"d/"_s).link(u"l"_s, "a").write(zip());
        ArchiveExtractor extractor(zip());
        const Result<qint64> size = extractor.uncompressedSize();
        QVERIFY2(size.isSuccess(), qPrintable(size.trace()));
        QCOMPARE(size.value, 100001);
    }

    void openFailures_data()
    {
        // A null QByteArray means the archive file is not written at all, while a non-null one is
        // written as the archive.
        QTest::addColumn<QByteArray>("bytes"); // null: no file at all
        QTest::addColumn<bool>("userMessage");
        // Only a missing file carries a user message; bytes that are not an archive fail with just
        // the trace.
        QTest::newRow("missing file") << QByteArray() << true;
        QTest::newRow("not an archive") << "just text, no archive"_ba << false;
    }

    void openFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, userMessage);
        // Leaves zip() absent for the missing-file row.
        if (!bytes.isNull())
            writeFile(zip(), bytes);
        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        QVERIFY(extracted.isError());
        QVERIFY2(extracted.trace().contains(u"Unable to open archive"_s), qPrintable(extracted.trace()));
        // Compares whether any user message exists, not its text.
        QCOMPARE(!extracted.findUserMessage().isEmpty(), userMessage);
        // A failed open is tried again.
        ZipBuilder().file(u"x"_s, "x").write(zip());
        // Reuses the same extractor after a valid archive is written: a failed open is not
        // remembered, and the second call opens the file again.
        QVERIFY(extractor.extract(QDir(target())).isSuccess());
        QCOMPARE(readFile(target() + u"/x"_s), "x"_ba);
    }

    void folderInTheWayOfAFile()
    {
        // A file where a folder must go: the user learns which folder could not be made.
        ZipBuilder().file(u"a"_s, "file").file(u"a/b"_s, "below a file").write(zip());
        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        QVERIFY(extracted.isError());
        // Expects the Slovak user message with the full path of the folder that could not be made.
        QCOMPARE(extracted.findUserMessage().toString(),
                u"Nepodarilo sa vytvoriť adresár \"%1\"."_s.arg(target() + u"/a"_s));
        // The file already written is left as it was.
        QCOMPARE(readFile(target() + u"/a"_s), "file"_ba);
    }

    void refused_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("message");

        // Wraps a fill function into a Build that writes the archive; rows that must plant
        // something on disk first build their Build directly.
        const auto archive = [](std::function<void(ZipBuilder &, const QString &work)> fill) {
            return Build([fill](const QString &work, const QString &zip) {
                ZipBuilder builder;
                fill(builder, work);
                builder.write(zip);
            });
        };

        QTest::newRow("escaping name") << archive([](ZipBuilder &z, const QString &) {
            z.file(u"ok.txt"_s, "ok").file(u"../decoy.txt"_s, "x");
        }) << u"Forbidden dir path"_s;
        QTest::newRow("nested escape") << archive([](ZipBuilder &z, const QString &) {
            z.file(u"a/../../decoy.txt"_s, "x");
        }) << u"Forbidden dir path"_s;
        // Guards against a plain prefix check: ".../target2" starts with ".../target" but lies
        // outside it.
        QTest::newRow("escape to a sibling with the target's name")
                << archive([](ZipBuilder &z, const QString &) { z.file(u"../target2/x"_s, "x"); })
                << u"Forbidden dir path"_s;
        QTest::newRow("absolute name") << archive([](ZipBuilder &z, const QString &work) {
            z.file(work + u"/outside/keep.txt"_s, "x");
        }) << u"Forbidden dir path"_s;
        QTest::newRow("absolute folder") << archive([](ZipBuilder &z, const QString &work) {
            z.folder(work + u"/outside/new/"_s);
        }) << u"Forbidden dir path"_s;
        QTest::newRow("absolute link") << archive([](ZipBuilder &z, const QString &work) {
            z.link(u"l"_s, (work + u"/outside/keep.txt"_s).toUtf8());
        }) << u"Forbidden link target"_s;
        QTest::newRow("escaping link") << archive([](ZipBuilder &z, const QString &) {
            z.link(u"l"_s, "../decoy.txt");
        }) << u"Forbidden link target"_s;
        QTest::newRow("escaping link from a subfolder")
                << archive([](ZipBuilder &z, const QString &) { z.link(u"a/b/l"_s, "../../.."); })
                << u"Forbidden link target"_s;
        // The link's text stays inside the target by its text alone but goes through the planted
        // outside-link, which escapes.
        QTest::newRow("link through an existing escaping link")
                << archive([](ZipBuilder &z, const QString &) { z.link(u"l"_s, "../outside-link/keep.txt"); })
                << u"Forbidden link target"_s;
        // Example: a points to b/decoy.txt, which is harmless while b is missing; once b points to
        // "..", a resolves to sandbox/decoy.txt outside the target.
        QTest::newRow("link made escaping by a later link")
                << archive([](ZipBuilder &z, const QString &) { z.link(u"a"_s, "b/decoy.txt").link(u"b"_s, ".."); })
                << u"Forbidden link target"_s;
        // "x/../.." comes to ".." by text alone, even though x does not exist.
        QTest::newRow("step up below a missing folder")
                << archive([](ZipBuilder &z, const QString &) { z.link(u"p"_s, "x/../.."); })
                << u"Forbidden link target"_s;
        // The nine bytes include an embedded NUL; the whole text is refused rather than cut at the
        // NUL.
        QTest::newRow("link text with NUL")
                << archive([](ZipBuilder &z, const QString &) { z.link(u"l"_s, QByteArray("ok\0/../..", 9)); })
                << u"Forbidden link target"_s;
        QTest::newRow("escaping link then a file below it") << archive([](ZipBuilder &z, const QString &) {
            z.link(u"lib"_s, "../../outside").file(u"lib/keep.txt"_s, "x");
        }) << u"Forbidden link target"_s;
        // The link is planted inside the target before the snapshot, so only what lies below the
        // target changes around it.
        QTest::newRow("file below a planted escaping link") << Build([](const QString &work, const QString &zip) {
            QFile::link(work + u"/outside"_s, work + u"/sandbox/target/lib"_s);
            ZipBuilder().file(u"lib/keep.txt"_s, "x").write(zip);
        }) << u"Forbidden dir path"_s;
        QTest::newRow("folder over a planted escaping link") << Build([](const QString &work, const QString &zip) {
            QFile::link(work + u"/outside"_s, work + u"/sandbox/target/lib"_s);
            ZipBuilder().folder(u"lib/"_s, 040700).write(zip);
        }) << u"Forbidden dir path"_s;
        // The later "./x" names the same path as the link x; writing the file would follow the
        // link, so it is refused as a file path.
        QTest::newRow("link then a file of the same path") << archive([](ZipBuilder &z, const QString &) {
            z.file(u"inner.txt"_s, "inner").link(u"x"_s, "inner.txt").file(u"./x"_s, "through the link");
        }) << u"Forbidden file path"_s;
        QTest::newRow("file then a link over its folder")
                << archive([](ZipBuilder &z, const QString &) { z.file(u"lib/x"_s, "x").link(u"lib"_s, "x"); })
                << u"symlink"_s;
        // a and b point at each other, so writing a/x cannot resolve a folder.
        QTest::newRow("link loop") << archive([](ZipBuilder &z, const QString &) {
            z.link(u"a"_s, "b").link(u"b"_s, "a").file(u"a/x"_s, "x");
        }) << u"Forbidden dir path"_s;
        // l0 leads through l1 … l49 to the real folder l50, which lies inside the target; the file
        // below l0 is still refused with the dir-path message.
        QTest::newRow("chain of 50 links") << archive([](ZipBuilder &z, const QString &) {
            for (int i = 0; i < 50; ++i)
                z.link(u"l%1"_s.arg(i), u"l%1"_s.arg(i + 1).toUtf8());
            z.folder(u"l50/"_s).file(u"l0/x"_s, "x");
        }) << u"Forbidden dir path"_s;
        QTest::newRow("corrupted checksum") << Build([](const QString &, const QString &zip) {
            ZipBuilder().file(u"a.txt"_s, "first file").file(u"b.txt"_s, "PAYLOAD-PAYLOAD").write(zip);
            // Only the payload changes, one byte of it, so the stored CRC no longer matches the
            // data.
            patchFile(zip, "PAYLOAD-PAYLOAD", "PAYLOAD-PAYLOAX");
        }) << u"CRC"_s;
        QTest::newRow("encrypted entry") << archive([](ZipBuilder &z, const QString &) {
            z.file(u"secret.txt"_s, "secret").encrypted();
        }) << u"Encrypted"_s;
        QTest::newRow("truncated archive") << Build([](const QString &, const QString &zip) {
            ZipBuilder().file(u"a.txt"_s, QByteArray(1000, 'a')).write(zip);
            // Keeping the first 600 of the file's bytes drops the end of the file, where a ZIP
            // archive keeps its directory, so the open fails.
            writeFile(zip, readFile(zip).left(600));
        }) << u"Unable to open archive"_s;
        // Type bits 020 (character device), 010 (fifo), 0140 (socket) and none at all are all
        // refused; only files, folders and links are written.
        QTest::newRow("character device")
                << archive([](ZipBuilder &z, const QString &) { z.file(u"dev"_s, "", 020644); })
                << u"File type is not supported"_s;
        QTest::newRow("fifo") << archive([](ZipBuilder &z, const QString &) { z.file(u"fifo"_s, "", 010644); })
                              << u"File type is not supported"_s;
        QTest::newRow("socket") << archive([](ZipBuilder &z, const QString &) { z.file(u"sock"_s, "", 0140644); })
                                << u"File type is not supported"_s;
        QTest::newRow("no type") << archive([](ZipBuilder &z, const QString &) { z.file(u"none"_s, "", 0644); })
                                 << u"File type is not supported"_s;
        QTest::newRow("other system") << archive([](ZipBuilder &z, const QString &) {
            // Made by system 10 with no attributes: that host's attributes are refused rather than
            // read as Unix or DOS.
            z.entry(u"ntfs.txt"_s, "x", 10, 0);
        }) << u"Unsupported external attribute"_s;
        QTest::newRow("folder name on a file")
                << archive([](ZipBuilder &z, const QString &) { z.file(u"file/"_s, "", 0100644); })
                << u"Directory attribute is inconsistant"_s;
        QTest::newRow("DOS folder without slash")
                << archive([](ZipBuilder &z, const QString &) { z.entry(u"dosdir"_s, {}, ZIP_OPSYS_DOS, 0x10); })
                << u"Directory attribute is inconsistant"_s;
        QTest::newRow("file named dot") << archive([](ZipBuilder &z, const QString &) { z.file(u"./."_s, "x"); })
                                        << u"Forbidden file path"_s;
        QTest::newRow("duplicate name") << Build([](const QString &, const QString &zip) {
            ZipBuilder().file(u"dupa"_s, "one").file(u"dupb"_s, "two").write(zip);
            // Renaming dupb to dupa in place gives two entries with the same name, and the archive
            // fails to open.
            patchFile(zip, "dupb", "dupa");
        }) << u"Unable to open archive"_s;
    }

    // Every hostile archive is refused, and nothing outside the target is written, linked or touched.
    void refused()
    {
        QFETCH(Build, build);
        QFETCH(QString, message);
        // The build runs before the snapshot, so anything it plants is part of the state that must
        // stay unchanged.
        build(work(), zip());
        // The target is left out of the snapshot: a case may fail after writing inside it, and
        // only what lies outside counts.
        const QMap<QString, QString> before = snapshot(work(), target());

        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        QVERIFY(extracted.isError());
        QVERIFY2(extracted.trace().contains(message), qPrintable(extracted.trace()));
        QCOMPARE(snapshot(work(), target()), before);
        // The decoy and the outside file are also read back directly, on top of the snapshot
        // comparison.
        QCOMPARE(readFile(work() + u"/sandbox/decoy.txt"_s), "decoy"_ba);
        QCOMPARE(readFile(work() + u"/outside/keep.txt"_s), "keep"_ba);
    }

    // Group and other never get write, on files and folders, the target folder itself included (a "./"
    // entry); read and execute bits stay as the archive gives them.
    void groupAndOtherWriteMasked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        // Group and other write (022) are cleared: 0777 gives 0755, 0666 gives 0644, 0622 gives
        // 0600, and 0751 has no such bits and stays.
        QTest::newRow("file 0777") << u"f"_s << 0100777 << 0755;
        QTest::newRow("file 0666") << u"f"_s << 0100666 << 0644;
        QTest::newRow("file 0622") << u"f"_s << 0100622 << 0600;
        QTest::newRow("file 0751") << u"f"_s << 0100751 << 0751;
        QTest::newRow("folder 0777") << u"d/"_s << 040777 << 0755;
        QTest::newRow("folder 0770") << u"d/"_s << 040770 << 0750;
        // "./" names the target folder itself, so its mode is checked on target().
        QTest::newRow("target folder 0777") << u"./"_s << 040777 << 0755;
    }

    void groupAndOtherWriteMasked()
    {
        QFETCH(QString, name);
        QFETCH(int, stored);
        QFETCH(int, expected);
        ZipBuilder builder;
        // A name ending with a slash is stored as a folder, anything else as a file with the bytes
        // "data".
        if (name.endsWith(u'/'))
            builder.folder(name, mode_t(stored));
        else
            builder.file(name, "data", mode_t(stored));
        builder.write(zip());
        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        QVERIFY2(extracted.isSuccess(), qPrintable(extracted.trace()));
        // For "./" the path is the target itself, not a child named ".".
        const QString path = name == u"./"_s ? target() : target() + u"/"_s + name;
        QCOMPARE(lstatOf(path).st_mode & 07777, mode_t(expected));
    }

    // Modes are the archive's (less group and other write) whatever the umask: a file that the umask leaves
    // whole gets its mode as it is made, any other one afterwards.
    void modesWhateverTheUmask_data()
    {
        // Each row runs the same archive under another umask; the expected modes are the same for
        // all of them.
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 0") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 027") << 027;
        QTest::newRow("umask 077") << 077;
    }

    void modesWhateverTheUmask()
    {
        QFETCH(int, mask);
        ZipBuilder()
                .deflate()
                .file(u"run"_s, "run", 0100775)
                .file(u"data"_s, "data", 0100644)
                .file(u"private"_s, "private", 0100600)
                .file(u"readonly"_s, "readonly", 0100444)
                .folder(u"dir/"_s, 040775)
                .file(u"dir/inner"_s, "inner", 0100750)
                .write(zip());
        // The umask is process-wide, so it is set just around the extraction and restored before
        // any QVERIFY can return early and leave it set.
        const mode_t previous = ::umask(mode_t(mask));
        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        ::umask(previous);
        QVERIFY2(extracted.isSuccess(), qPrintable(extracted.trace()));
        // Example with umask 077: data stored 0644 would come out as 0600, so it must be chmodded
        // afterwards to reach 0644, while private (0600) already gets its mode as it is made.
        checkEntry(u"run"_s, S_IFREG, 0755, 0, "run");
        checkEntry(u"data"_s, S_IFREG, 0644, 0, "data");
        checkEntry(u"private"_s, S_IFREG, 0600, 0, "private");
        checkEntry(u"readonly"_s, S_IFREG, 0444, 0, "readonly");
        checkEntry(u"dir"_s, S_IFDIR, 0755, 0);
        checkEntry(u"dir/inner"_s, S_IFREG, 0750, 0, "inner");
    }

    // Headers that lie about an entry's size: the entry is refused as corrupt as soon as its data passes the
    // declared size, or when it ends short of it; nothing of it is left, the entries before it stay.
    void lyingSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("link");
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<QString>("message");
        // 64 MiB of zeros declared as 16 bytes: the failure must come as soon as the data passes
        // the declared size.
        QTest::newRow("a bomb: 64 MiB declared as 16 bytes")
                << u"bomb.bin"_s << QByteArray(64 * 1024 * 1024, '\0') << false << 16u
                << u"its data exceeds its declared size of 16 bytes"_s;
        QTest::newRow("data short of its size") << u"short.txt"_s << "ten bytes."_ba << false << 1000u
                                                << u"its data ends after 10 of its declared 1000 bytes"_s;
        // Rows for a link, whose data is its text target.txt: ten bytes declared as 3 or as 30.
        QTest::newRow("link beyond its size") << u"link"_s << "target.txt"_ba << true << 3u << u"holds more than 3"_s;
        QTest::newRow("link short of its size")
                << u"link"_s << "target.txt"_ba << true << 30u << u"ends after 10 of its declared 30 bytes"_s;
    }

    void lyingSizes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(bool, link);
        QFETCH(quint32, declared);
        QFETCH(QString, message);
        ZipBuilder builder;
        // Two good entries come first; they must survive, and the link rows point at target.txt.
        builder.deflate().file(u"before.txt"_s, "before").file(u"target.txt"_s, "target");
        if (link)
            builder.link(name, data);
        else
            builder.file(name, data);
        builder.write(zip());
        // The value 2 checks that both the local header and the central directory entry of the
        // named entry were patched.
        QCOMPARE(declareSizes(zip(), { { name.toUtf8(), declared } }), 2);

        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        QVERIFY(extracted.isError());
        QVERIFY2(extracted.trace().contains(message), qPrintable(extracted.trace()));
        QStringList left = tree(target());
        left.sort();
        // Only the entries before the lying one remain, and nothing of the lying entry is left.
        QCOMPARE(left, (QStringList{ target(), target() + u"/before.txt"_s, target() + u"/target.txt"_s }));
    }

    // Declared sizes that cannot fit the free space of the target's file system: refused as a full disk
    // before anything is written.
    void declaredTotalBeyondFreeSpace()
    {
        struct statvfs info;
        QCOMPARE(::statvfs(QFile::encodeName(target()).constData(), &info), 0);
        // f_bavail counts the blocks free for unprivileged users; multiplied by the fragment size
        // it gives bytes.
        const quint64 available = quint64(info.f_bavail) * info.f_frsize;
        // Close to the largest value a 32-bit size field can hold, so few entries are needed to
        // pass any free space.
        constexpr quint32 declared = 0xfffffff0u;
        QMap<QByteArray, quint32> sizes;
        ZipBuilder builder;
        builder.deflate();
        // Example: with 100 GiB free, available / declared is 25, so 27 entries are made,
        // declaring about 116 GB in total, more than is free.
        for (quint64 i = 0; i <= available / declared + 1; ++i) {
            const QString name = u"big%1.bin"_s.arg(i);
            builder.file(name, "x");
            sizes.insert(name.toUtf8(), declared);
        }
        builder.write(zip());
        // Each entry is patched in both of its headers, so twice as many headers as entries.
        QCOMPARE(declareSizes(zip(), sizes), 2 * int(sizes.size()));

        ArchiveExtractor extractor(zip());
        const Result<> extracted = extractor.extract(QDir(target()));
        QVERIFY(extracted.isError());
        // The user message must end with the full-disk reason; the trace names the declared total.
        QVERIFY2(extracted.findUserMessage().toString().endsWith(u" Dôvod: Nedostatok voľného miesta."_s),
                qPrintable(extracted.findUserMessage().toString()));
        QVERIFY2(extracted.trace().contains(u"The archive declares"_s), qPrintable(extracted.trace()));
        // Nothing is made below the target, so the refusal comes before the first entry is
        // written.
        QCOMPARE(tree(target()), QStringList{ target() });
    }

    void refusedBeforeWriting()
    {
        // A malformed entry anywhere refuses the archive before the first entry is written.
        ZipBuilder().file(u"first.txt"_s, "first").folder(u"d/"_s).file(u"../escape"_s, "x").write(zip());
        ArchiveExtractor extractor(zip());
        QVERIFY(extractor.extract(QDir(target())).isError());
        // The target must stay empty, hidden and system entries included.
        QVERIFY(QDir(target()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
};

KAVLO_TEST_MAIN(TestArchiveExtractor)
#include "tst_archiveextractor.moc"
