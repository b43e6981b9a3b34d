/*
 * Builds zip archives for tests. file(), folder() and link() queue items with Unix mode bits and
 * times, and encrypted() and deflate() adjust them. write() then hands each item to libzip in
 * order and stops the program on any libzip error.
 */
#include "zipbuilder.h"

#include "testsupport.h"

#include <QFile>
#include <sys/stat.h>

namespace kavlo::test {

ZipBuilder &ZipBuilder::file(const QString &name, const QByteArray &data, mode_t mode, time_t mtime)
{
    // Unix external attributes keep the mode in the upper 16 bits; for example, a regular file
    // with mode 0100644 becomes 0x81A40000.
    return entry(name, data, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16, mtime);
}

ZipBuilder &ZipBuilder::folder(const QString &name, mode_t mode, time_t mtime)
{
    return entry(name, QByteArray(), ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16, mtime);
}

ZipBuilder &ZipBuilder::link(const QString &name, const QByteArray &target, time_t mtime)
{
    // The link's target is stored as the entry's data, and S_IFLNK marks the entry as a symbolic
    // link.
    return entry(name, target, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16, mtime);
}

ZipBuilder &ZipBuilder::entry(
        const QString &name, const QByteArray &data, zip_uint8_t system, zip_uint32_t attributes, time_t mtime)
{
    m_items.append(Item{ name, data, system, attributes, mtime });
    return *this;
}

ZipBuilder &ZipBuilder::encrypted()
{
    // Applies to the item added most recently, so call it right after that item's file(), folder()
    // or link().
    m_items.last().encrypted = true;
    return *this;
}

ZipBuilder &ZipBuilder::deflate(bool on)
{
    m_deflate = on;
    return *this;
}

void ZipBuilder::write(const QString &path) const
{
    // The old file is removed first because ZIP_EXCL makes zip_open fail when the path exists.
    QFile::remove(path);
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive)
        qFatal("zip_open %s: %d", qPrintable(path), code);
    const auto check = [archive](bool ok, const char *what) {
        if (!ok)
            qFatal("%s: %s", what, zip_strerror(archive));
    };
    for (const Item &item : m_items) {
        // libzip reads the buffer when the archive is closed; the items outlive that.
        zip_source_t *source = zip_source_buffer(archive, item.data.constData(), zip_uint64_t(item.data.size()), 0);
        check(source, "zip_source_buffer");
        const zip_int64_t index
                = zip_file_add(archive, item.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A source that was not added still belongs to the caller, so it is freed here before the
        // fatal check.
        if (index < 0)
            zip_source_free(source);
        check(index >= 0, "zip_file_add");
        const zip_uint64_t at = zip_uint64_t(index);
        check(zip_file_set_external_attributes(archive, at, 0, item.system, item.attributes) == 0,
                "zip_file_set_external_attributes");
        // An mtime of 0 leaves the entry with the time libzip chooses.
        if (item.mtime)
            check(zip_file_set_mtime(archive, at, item.mtime, 0) == 0, "zip_file_set_mtime");
        check(zip_set_file_compression(archive, at, m_deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0,
                "zip_set_file_compression");
        if (item.encrypted)
            check(zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") == 0, "zip_file_set_encryption");
    }
    check(zip_close(archive) == 0, "zip_close");
}

void ZipBuilder::writeEmpty(const QString &path)
{
    // The end of central directory record alone.
    writeFile(path, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

// Replaces every occurrence of `from` with a same-length `to`, so offsets and sizes recorded in
// the file stay valid; stops the program when the lengths differ or `from` is absent.
void patchFile(const QString &path, const QByteArray &from, const QByteArray &to)
{
    if (from.size() != to.size())
        qFatal("patchFile: lengths differ");
    QByteArray bytes = readFile(path);
    if (!bytes.contains(from))
        qFatal("patchFile: \"%s\" not in %s", from.constData(), qPrintable(path));
    bytes.replace(from, to);
    writeFile(path, bytes);
}

} // namespace kavlo::test
