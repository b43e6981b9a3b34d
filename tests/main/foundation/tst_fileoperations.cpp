/*
 * Tests the file helpers. dirRename waits and retries only while waiting can help. dirCopy
 * recreates links, skips hidden and dangling entries, and stops at existing files. symLinkTarget
 * reads targets of any length. isStaleTempFile decides by name, birth time and modification time.
 * getCanonicalDirPath keeps links. removeTree copes with very deep, read-only trees and with a
 * folder swapped for a link mid-removal. The swap globals and swapForLink form a probe that
 * removeTree calls with entry names once installed through setRemoveTreeProbe, so one test can
 * replace a folder with a link at that moment.
 */
#include "foundation/fileoperations.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kavlo::test::readFile;
using kavlo::test::writeFile;

namespace {

// What the removal probe swaps: the folder of this name, for a link to `swapTarget`.
QByteArray swapFolder;
// Folder that holds the folder to be swapped, in encoded form.
QByteArray swapParent;
// Link text given to the new link. It points outside the tree being removed.
QByteArray swapTarget;
// Set by the probe. The test checks it, so the checks on the outside folder cannot pass without a
// swap having taken place.
bool swapped = false;

// Acts only on the name in swapFolder, and only for the name alone, joined to swapParent. rmdir
// succeeds only on an empty folder, which victim is. swapped is true only when both the removal
// and the symlink succeed.
void swapForLink(const char *name)
{
    if (swapFolder != name)
        return;
    const QByteArray path = swapParent + '/' + name;
    swapped = ::rmdir(path.constData()) == 0 && ::symlink(swapTarget.constData(), path.constData()) == 0;
}

// lstat examines the path itself, so a link's own mode is read and not its target's. The mask
// keeps the permission, setuid, setgid and sticky bits. If lstat fails, info stays zeroed and the
// result is 0.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

class TestFileOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The target's parent appears only after about 3 s. dirRename must keep retrying until then
    // and must not fail at the first missing-parent error.
    void dirRenameRetriesUntilParentAppears()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("src/inner")));
        writeFile(tmp.filePath(QStringLiteral("src/inner/f")), "x");
        const QString parent = tmp.filePath(QStringLiteral("later"));

        // The target's parent appears while dirRename waits between attempts.
        QThread *maker = QThread::create([parent] {
            QThread::sleep(3);
            QDir().mkpath(parent);
        });
        maker->start();
        QDir source(tmp.filePath(QStringLiteral("src")));
        // Blocks in the retry loop while the maker thread sleeps. The source is gone afterwards
        // and its contents sit under the new name.
        const bool renamed = dirRename(source, QDir(parent + QLatin1String("/dst")));
        maker->wait();
        delete maker;

        QVERIFY(renamed);
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("src"))));
        QCOMPARE(readFile(parent + QLatin1String("/dst/inner/f")), QByteArray("x"));
    }

    // Cases where waiting cannot help: a source that does not exist, or a target folder that
    // exists and is not empty.
    void dirRenameGivesUpAtOnce_data()
    {
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("missing source") << false << false;
        QTest::newRow("existing target") << true << true;
    }

    void dirRenameGivesUpAtOnce()
    {
        QFETCH(bool, sourceExists);
        QFETCH(bool, targetExists);
        QTemporaryDir tmp;
        QDir root(tmp.path());
        if (sourceExists) {
            QVERIFY(root.mkpath(QStringLiteral("src")));
            writeFile(root.filePath(QStringLiteral("src/f")), "source");
        }
        if (targetExists) {
            QVERIFY(root.mkpath(QStringLiteral("dst")));
            writeFile(root.filePath(QStringLiteral("dst/g")), "target");
        }
        QDir source(root.filePath(QStringLiteral("src")));
        QElapsedTimer timer;
        timer.start();
        // Both cases must fail and leave whatever existed untouched, which the reads below
        // confirm.
        QVERIFY(!dirRename(source, QDir(root.filePath(QStringLiteral("dst")))));
        // Thirty one-second retries would take half a minute; giving up at once takes far less
        // even on a loaded machine.
        QVERIFY2(timer.elapsed() < 15000, "dirRename retried where retrying cannot help");
        if (targetExists)
            QCOMPARE(readFile(root.filePath(QStringLiteral("dst/g"))), QByteArray("target"));
        if (sourceExists)
            QCOMPARE(readFile(root.filePath(QStringLiteral("src/f"))), QByteArray("source"));
    }

    // A source with relative and absolute links to files and folders, one dangling link, a hidden
    // file and a hidden folder.
    void dirCopyLinksAndHiddenEntries()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("outside")));
        writeFile(root.filePath(QStringLiteral("outside/o.txt")), "outside");
        QVERIFY(root.mkpath(QStringLiteral("src/sub/deeper")));
        QVERIFY(root.mkpath(QStringLiteral("src/.hiddendir")));
        writeFile(root.filePath(QStringLiteral("src/a.txt")), "a");
        writeFile(root.filePath(QStringLiteral("src/sub/b.txt")), "b");
        writeFile(root.filePath(QStringLiteral("src/sub/deeper/c.txt")), "c");
        writeFile(root.filePath(QStringLiteral("src/.hidden")), "h");
        writeFile(root.filePath(QStringLiteral("src/.hiddendir/d.txt")), "d");
        const QString absoluteTarget = root.filePath(QStringLiteral("outside/o.txt"));
        const QList<QPair<QString, QString>> links = {
            { QStringLiteral("src/rel-file"), QStringLiteral("../outside/o.txt") },
            { QStringLiteral("src/rel-dir"), QStringLiteral("../outside") },
            { QStringLiteral("src/sub/up-file"), QStringLiteral("../a.txt") },
            { QStringLiteral("src/abs-file"), absoluteTarget },
            { QStringLiteral("src/abs-dir"), root.filePath(QStringLiteral("outside")) },
        };
        for (const auto &[link, target] : links)
            QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root.filePath(link)).constData())
                    == 0);
        QVERIFY(::symlink(
                        "nowhere/at/all", QFile::encodeName(root.filePath(QStringLiteral("src/dangling"))).constData())
                == 0);

        const Result<> r = dirCopy(
                QDir(root.filePath(QStringLiteral("src"))), QDir(root.filePath(QStringLiteral("copy/of/src"))));
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));

        const QString copy = root.filePath(QStringLiteral("copy/of/src"));
        QCOMPARE(readFile(copy + QLatin1String("/a.txt")), QByteArray("a"));
        QCOMPARE(readFile(copy + QLatin1String("/sub/b.txt")), QByteArray("b"));
        QCOMPARE(readFile(copy + QLatin1String("/sub/deeper/c.txt")), QByteArray("c"));
        for (const auto &[link, target] : links) {
            // mid(3) strips the leading "src", so "src/sub/up-file" maps to copy + "/sub/up-file".
            // Each copied link must carry the same target text, absolute ones included.
            const QString copied = copy + link.mid(3);
            QCOMPARE(::symLinkTarget(copied), target);
        }
        // A relative link keeps its text even where its target does not exist beside the copy.
        QVERIFY(!QFileInfo::exists(copy + QLatin1String("/rel-file")));
        QCOMPARE(readFile(copy + QLatin1String("/abs-file")), QByteArray("outside"));
        // "../a.txt" resolves inside the copy as well, so reading through the link gives "a".
        QCOMPARE(readFile(copy + QLatin1String("/sub/up-file")), QByteArray("a"));
        // The link to a folder was recreated as a link, not copied as a folder.
        QVERIFY(QFileInfo(copy + QLatin1String("/abs-dir")).isSymLink());

        // Hidden entries and the dangling link are skipped. Both checks are needed because
        // exists() follows links and reports false for a dangling one.
        for (const char *absent : { "/.hidden", "/.hiddendir", "/dangling" })
            QVERIFY2(!QFileInfo(copy + QLatin1String(absent)).exists()
                            && !QFileInfo(copy + QLatin1String(absent)).isSymLink(),
                    absent);
    }

    // The target already holds taken.txt. dirCopy fails on it instead of overwriting it, and the
    // error names the source file with native separators.
    void dirCopyStopsAtExistingTargetFile()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("src/sub")));
        writeFile(root.filePath(QStringLiteral("src/sub/first.txt")), "first");
        writeFile(root.filePath(QStringLiteral("src/taken.txt")), "new");
        QVERIFY(root.mkpath(QStringLiteral("dst")));
        writeFile(root.filePath(QStringLiteral("dst/taken.txt")), "old");

        const Result<> r
                = dirCopy(QDir(root.filePath(QStringLiteral("src"))), QDir(root.filePath(QStringLiteral("dst"))));
        QVERIFY(r.isError());
        const QString source = QDir::toNativeSeparators(root.filePath(QStringLiteral("src/taken.txt")));
        QVERIFY2(r.devMessage().startsWith(QStringLiteral("Copy Error occured on file \"%1\". Reason: ").arg(source)),
                qPrintable(r.devMessage()));
        QVERIFY(r.findUserMessage().toString().startsWith(
                QStringLiteral("Nepodarilo sa skopírovať súbor \"%1\".").arg(source)));
        // Folders come first: what was copied before the failure stays.
        QCOMPARE(readFile(root.filePath(QStringLiteral("dst/sub/first.txt"))), QByteArray("first"));
        // The existing target file keeps its old content.
        QCOMPARE(readFile(root.filePath(QStringLiteral("dst/taken.txt"))), QByteArray("old"));
    }

    void dirCopyTargetCannotBeCreated()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("src")));
        // A file where a folder of the target path should be stops even root.
        writeFile(root.filePath(QStringLiteral("blocker")), "");
        // mkpath of blocker/dst fails because blocker is a file. The error is Unspecified, with an
        // errno reason that starts "(0x".
        const QString target = root.filePath(QStringLiteral("blocker/dst"));
        const Result<> r = dirCopy(QDir(root.filePath(QStringLiteral("src"))), QDir(target));
        QVERIFY(r.isError());
        QVERIFY2(r.devMessage().startsWith(QStringLiteral("Unspecified Error occured on file \"%1\". Reason: (0x")
                                                   .arg(QDir::toNativeSeparators(target))),
                qPrintable(r.devMessage()));
    }

    // Link targets on both sides of 1024 bytes, and a non-ASCII one that must round-trip through
    // the file-name encoding. The 1500-byte row is 749 × "a/" (1498) plus "zz".
    void symLinkTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("short") << QStringLiteral("../x");
        QTest::newRow("non-ascii") << QStringLiteral("../príklad/ü");
        // Longer than the 1024 bytes that a fixed buffer would hold.
        QTest::newRow("1500 bytes") << QStringLiteral("a/").repeated(749) + QLatin1String("zz");
        QTest::newRow("exactly 1024 bytes") << QStringLiteral("b").repeated(1024);
        QTest::newRow("4000 bytes") << QStringLiteral("c/").repeated(2000);
    }

    void symLinkTarget()
    {
        QFETCH(QString, target);
        QTemporaryDir tmp;
        const QString link = tmp.filePath(QStringLiteral("link"));
        QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
        // The target text read back must equal the text written, byte for byte after decoding.
        QCOMPARE(::symLinkTarget(link), target);
    }

    void dirCopyLongLink()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("src")));
        writeFile(root.filePath(QStringLiteral("src/f")), "f");
        // 1501 bytes of target text that still resolve to the file beside the link.
        const QString target = QStringLiteral("./").repeated(750) + QLatin1String("f");
        QVERIFY(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(root.filePath(QStringLiteral("src/l"))).constData())
                == 0);
        const Result<> r
                = dirCopy(QDir(root.filePath(QStringLiteral("src"))), QDir(root.filePath(QStringLiteral("dst"))));
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        // The copied link keeps the full long text and still resolves to the copied f.
        QCOMPARE(::symLinkTarget(root.filePath(QStringLiteral("dst/l"))), target);
        QCOMPARE(readFile(root.filePath(QStringLiteral("dst/l"))), QByteArray("f"));
    }

    void symLinkTargetOfNoLink()
    {
        QTemporaryDir tmp;
        writeFile(tmp.filePath(QStringLiteral("plain")), "x");
        // A regular file, a missing path and a folder all give a null string, not merely an empty
        // one.
        QVERIFY(::symLinkTarget(tmp.filePath(QStringLiteral("plain"))).isNull());
        QVERIFY(::symLinkTarget(tmp.filePath(QStringLiteral("missing"))).isNull());
        QVERIFY(::symLinkTarget(tmp.path()).isNull());
    }

    void isStaleTempFileByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stale");
        // Only a lowercase ".del" at the very end of the name counts. Upper case, ".TMP", no
        // ending, and ".del" in the middle do not.
        QTest::newRow(".del") << "p/1.0.abc123.del" << true;
        QTest::newRow("plain .del") << "p/1.0.del" << true;
        QTest::newRow(".DEL") << "p/1.0.abc123.DEL" << false;
        QTest::newRow(".TMP") << "p/1.0.abc123.TMP" << false;
        QTest::newRow("other ending") << "p/1.0" << false;
        QTest::newRow("del inside") << "p/1.0.del.x" << false;
    }

    // ".del" of any age; the names are not created, so no time is known.
    void isStaleTempFileByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, stale);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(name);
        QCOMPARE(isStaleTempFile(path), stale);
        // A "now" ten years ahead changes nothing: ".del" is stale at any age, and these names are
        // never created, so no time makes a ".tmp" test apply.
        QCOMPARE(isStaleTempFile(path, QDateTime::currentDateTime().addYears(10)), stale);
    }

    void isStaleTempFileWithInjectedTime_data()
    {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("stale");
        QTest::newRow("one hour later") << 3600 << false;
        QTest::newRow("23 hours later") << 23 * 3600 << false;
        QTest::newRow("25 hours later") << 25 * 3600 << true;
        QTest::newRow("two days later") << 2 * 86400 << true;
    }

    void isStaleTempFileWithInjectedTime()
    {
        QFETCH(int, secondsLater);
        QFETCH(bool, stale);
        QTemporaryDir tmp;
        // A ".tmp" name, created as a folder so that its times exist.
        const QString path = tmp.filePath(QStringLiteral("1.0.abc123.tmp"));
        QVERIFY(QDir().mkpath(path));
        const QDateTime created = QDateTime::currentDateTime();
        // The second argument stands in for the current time. The rows show that the limit lies
        // between 23 and 25 hours after creation.
        QCOMPARE(isStaleTempFile(path, created.addSecs(secondsLater)), stale);
        // Just made: not stale now.
        QVERIFY(!isStaleTempFile(path));
    }

    void isStaleTempFileTimes_data()
    {
        QTest::addColumn<QDateTime>("birth");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<bool>("stale");
        // A fixed "now" makes the rows independent of the clock.
        const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
        const QDateTime twoDaysAgo = now.addDays(-2);
        const QDateTime hourAgo = now.addSecs(-3600);
        // A known birth time decides, even against a recent modification time, and a recent birth
        // keeps the file even when the modification is old. The modification time counts only when
        // the birth time is invalid. With no valid time at all the file is kept.
        QTest::newRow("birth old") << twoDaysAgo << hourAgo << true;
        QTest::newRow("birth recent, modified old") << hourAgo << twoDaysAgo << false;
        QTest::newRow("no birth time, modified old") << QDateTime() << twoDaysAgo << true;
        QTest::newRow("no birth time, modified recent") << QDateTime() << hourAgo << false;
        QTest::newRow("no time at all") << QDateTime() << QDateTime() << false;
    }

    void isStaleTempFileTimes()
    {
        QFETCH(QDateTime, birth);
        QFETCH(QDateTime, modified);
        QFETCH(bool, stale);
        const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
        QCOMPARE(isStaleTempFile(QStringLiteral("/p/1.0.abc.tmp"), birth, modified, now), stale);
        // Whatever the times, ".del" is always stale and a name without either ending never is.
        QVERIFY(isStaleTempFile(QStringLiteral("/p/1.0.abc.del"), birth, modified, now));
        QVERIFY(!isStaleTempFile(QStringLiteral("/p/1.0.abc"), birth, modified, now));
    }

    void isStaleTempFileMissing()
    {
        // Neither time is known for a missing path: a clean-up must leave it alone.
        QTemporaryDir tmp;
        QVERIFY(!isStaleTempFile(tmp.filePath(QStringLiteral("gone.tmp")), QDateTime::currentDateTime().addYears(1)));
    }

    void getCanonicalDirPath()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("real/inner")));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("real")), root.filePath(QStringLiteral("alias"))));
        // "." and ".." are resolved and the trailing slash is dropped, while the link in "alias"
        // is kept, not followed.
        QCOMPARE(::getCanonicalDirPath(root.filePath(QStringLiteral("real/inner/../inner/./"))),
                root.filePath(QStringLiteral("real/inner")));
        // The link stays: the same folder reached two ways gives two keys.
        QCOMPARE(::getCanonicalDirPath(root.filePath(QStringLiteral("alias/inner"))),
                root.filePath(QStringLiteral("alias/inner")));
        // A relative path still comes back absolute.
        QVERIFY(QDir::isAbsolutePath(::getCanonicalDirPath(QStringLiteral("relative/x"))));
    }

    // A chain of folders far deeper than the descriptors a process may hold, some read-only, with files on
    // the way: removed whole.
    void removeTreeDeeperThanTheDescriptorLimit()
    {
        QTemporaryDir tmp;
        const QString top = tmp.filePath(QStringLiteral("deep"));
        struct rlimit old;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        struct rlimit low = old;
        // The soft limit drops to 64 open files, far fewer than the 300 levels. removeTree
        // therefore cannot hold one descriptor per level. The scope guard restores the old limit
        // even when a check returns early.
        low.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &old); });

        constexpr int depth = 300;
        QVERIFY(QDir().mkdir(top));
        // The chain is built with openat and mkdirat relative to one open folder, so no long path
        // is ever passed to the system. At most two folder descriptors are open at any time.
        int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        for (int level = 0; level < depth; ++level) {
            const int file = ::openat(fd, "file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(file >= 0);
            ::close(file);
            QCOMPARE(::mkdirat(fd, "d", 0755), 0);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(next >= 0);
            // Every tenth folder is read-only, as archives may make them.
            if (level % 10 == 5)
                QCOMPARE(::fchmod(fd, 0555), 0);
            ::close(fd);
            fd = next;
        }
        ::close(fd);

        QVERIFY(removeTree(top));
        QVERIFY(!QFileInfo::exists(top));
    }

    // A folder swapped for a link between being examined and being opened: the link goes, and neither the
    // mode nor the content of what it points to is touched.
    void removeTreeNeverChangesModesThroughASwappedLink()
    {
        QTemporaryDir tmp;
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        writeFile(outside + QLatin1String("/keep.txt"), "theirs");
        // The outside folder's mode 0700 and its file are what must come through unchanged.
        QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0700) == 0);
        const QString tree = tmp.filePath(QStringLiteral("tree"));
        writeFile(tree + QLatin1String("/a.txt"), "a");
        QVERIFY(QDir().mkpath(tree + QLatin1String("/victim")));
        // A mode the removal has to change before it can empty the folder.
        QVERIFY(::chmod(QFile::encodeName(tree + QLatin1String("/victim")).constData(), 0077) == 0);

        // The probe is primed for "victim" and installed. The guard uninstalls it even if a check
        // below fails.
        swapFolder = "victim";
        swapParent = QFile::encodeName(tree);
        swapTarget = QFile::encodeName(outside);
        kavlo::utils::setRemoveTreeProbe(swapForLink);
        const auto unprobe = qScopeGuard([] { kavlo::utils::setRemoveTreeProbe(nullptr); });
        // The whole tree must go, and the swap must have happened during the removal.
        QVERIFY(removeTree(tree));
        QVERIFY(swapped);
        QVERIFY(!QFileInfo::exists(tree));
        // Through the swapped link, no mode change and no deletion may reach the outside folder.
        QCOMPARE(modeOf(outside), mode_t(0700));
        QCOMPARE(readFile(outside + QLatin1String("/keep.txt")), QByteArray("theirs"));
    }

    void nativeFilename()
    {
        // nativeFilename gives the local 8-bit encoding for a path string and for a QFile alike,
        // and nativeFilenameW gives the wide-string form of the same path.
        const QString path = QStringLiteral("/tmp/príklad/a b");
        QCOMPARE(kavlo::utils::nativeFilename(path), path.toLocal8Bit());
        QCOMPARE(kavlo::utils::nativeFilename(QFile(path)), path.toLocal8Bit());
        QCOMPARE(kavlo::utils::nativeFilenameW(path), path.toStdWString());
    }
};

KAVLO_TEST_MAIN(TestFileOperations)
#include "tst_fileoperations.moc"
