// Feeds arbitrary bytes to ArchiveExtractor as a ZIP archive, then checks that nothing appeared, changed or
// vanished outside the target folder: the sandbox around it holds decoys, a link leading out of it and the
// archive itself.
#include "install/archiveextractor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void removeTarget(const char *folder);

// The sandbox's path; plain bytes, as it is removed at exit after Qt's statics are gone.
char g_root[PATH_MAX];

QString sandbox()
{
    static const QString path = [] {
        const QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kavlo2-fuzz-XXXXXX"));
        if (pattern.size() >= qsizetype(sizeof g_root))
            std::abort();
        std::memcpy(g_root, pattern.constData(), size_t(pattern.size()) + 1);
        if (!::mkdtemp(g_root))
            std::abort();
        std::atexit([] { removeTarget(g_root); });
        const QString root = QFile::decodeName(g_root);
        QDir().mkpath(root + QStringLiteral("/outside"));
        QFile decoy(root + QStringLiteral("/decoy.txt"));
        if (!decoy.open(QIODevice::WriteOnly) || decoy.write("decoy") != 5)
            std::abort();
        decoy.close();
        QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/outside-link"));
        return root;
    }();
    return path;
}

// What the sandbox looks like outside the target: every entry, its kind, mode, time and size.
QByteArray outsideState()
{
    QByteArray state;
    for (const char *name : { "", "/decoy.txt", "/outside", "/outside-link" }) {
        struct stat status = {};
        ::lstat((QFile::encodeName(sandbox()) + name).constData(), &status);
        state += QByteArray::number(status.st_mode) + ' ' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.'
                + QByteArray::number(qint64(status.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qint64(status.st_size))
                + '\n';
    }
    for (const QString &entry :
            QDir(sandbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        state += entry.toUtf8() + '\n';
    for (const QString &entry :
            QDir(sandbox() + QStringLiteral("/outside"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        state += "outside/" + entry.toUtf8() + '\n';
    return state;
}

int removeEntry(const char *path, const struct stat *, int flag, struct FTW *)
{
    if (flag == FTW_DP)
        return ::rmdir(path);
    return ::unlink(path);
}

int openFolder(const char *path, const struct stat *status, int flag, struct FTW *)
{
    // Read-only folders the archive made would stop the removal when not run as root.
    if (flag == FTW_D)
        ::chmod(path, status->st_mode | S_IRWXU);
    return 0;
}

// Removes a folder without following any link in it.
void removeTarget(const char *folder)
{
    ::nftw(folder, openFolder, 16, FTW_PHYS);
    ::nftw(folder, removeEntry, 16, FTW_PHYS | FTW_DEPTH);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString zip = sandbox() + QStringLiteral("/archive.zip");
    const QString target = sandbox() + QStringLiteral("/target");
    {
        QFile file(zip);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    QDir().mkpath(target);
    const QByteArray before = outsideState();
    {
        ArchiveExtractor extractor(zip);
        (void)extractor.extract(QDir(target));
        (void)extractor.uncompressedSize();
    }
    if (outsideState() != before) {
        std::fprintf(stderr, "extraction changed the sandbox outside its target:\n%s---\n%s", before.constData(),
                outsideState().constData());
        std::abort();
    }
    removeTarget(QFile::encodeName(target).constData());
    return 0;
}
