/*
 * Builds reproducible deflated ZIP archives for the benchmarks from content that is half random
 * words and half repeated text. writeProductArchive assembles many files through ZipBuilder.
 * writeSingleEntryArchive streams one large entry to libzip through a source callback that
 * regenerates the data block by block from a fixed seed.
 */
#include "productarchive.h"

#include "zipbuilder.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <zip.h>

namespace kavlo::bench {

namespace {

constexpr int folderCount = 30;

// The random half is randomPart rounded down to whole 32-bit words, and text fills the rest. For
// size 10: randomPart is 5, one word fills bytes 0-3, and text fills bytes 4-9.
QByteArray content(QRandomGenerator &random, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 randomPart = size / 2;
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), randomPart / 4);
    const QByteArray text = "resource text that compresses well, line after line; ";
    for (qint64 i = randomPart / 4 * 4; i < size; ++i)
        bytes[i] = text.at(i % text.size());
    return bytes;
}

// The data of writeSingleEntryArchive's file, made block by block while libzip reads it.
struct Generated
{
    qint64 size = 0;
    // Bytes handed to libzip so far; blockUsed counts how much of the current block has been
    // copied out.
    qint64 position = 0;
    QRandomGenerator random{ 17 };
    QByteArray block;
    qint64 blockUsed = 0;
    zip_error_t error;
};

constexpr qint64 generatedBlock = 1024 * 1024;

zip_int64_t generate(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *g = static_cast<Generated *>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Resetting and reseeding with 17 on every open makes each pass over the source yield the
        // same bytes.
        g->position = 0;
        g->random.seed(17);
        g->block.clear();
        g->blockUsed = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t done = 0;
        while (done < length && g->position < g->size) {
            // A new block of up to 1 MiB is made only when the current one is used up, so memory
            // stays at one block; a read returns 0 once position reaches size.
            if (g->blockUsed == g->block.size()) {
                g->block = content(g->random, std::min(generatedBlock, g->size - g->position));
                g->blockUsed = 0;
            }
            const qint64 step = std::min<qint64>(qint64(length - done), g->block.size() - g->blockUsed);
            std::memcpy(static_cast<char *>(data) + done, g->block.constData() + g->blockUsed, size_t(step));
            g->blockUsed += step;
            g->position += step;
            done += zip_uint64_t(step);
        }
        return zip_int64_t(done);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &g->error);
        if (!status)
            return -1;
        zip_stat_init(status);
        status->size = zip_uint64_t(g->size);
        status->mtime = std::time(nullptr);
        status->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&g->error, data, length);
    case ZIP_SOURCE_FREE:
        // The source owns the Generated from zip_source_function on, and frees it here.
        zip_error_fini(&g->error);
        delete g;
        return 0;
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
    default: zip_error_set(&g->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

} // namespace

void writeSingleEntryArchive(const QString &path, qint64 size)
{
    const auto check = [&](bool ok, const char *what) {
        if (!ok)
            qFatal("%s: %s", what, qPrintable(path));
    };
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    check(archive, "zip_open");
    auto *generated = new Generated;
    generated->size = size;
    zip_error_init(&generated->error);
    zip_source_t *source = zip_source_function(archive, generate, generated);
    check(source, "zip_source_function");
    const zip_int64_t index = zip_file_add(archive, "app/data.bin", source, ZIP_FL_ENC_UTF_8);
    check(index >= 0, "zip_file_add");
    // Unix mode 0100644, a regular rw-r--r-- file, goes in the upper 16 bits; the next call's
    // level 0 picks libzip's default.
    check(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16)
                    == 0,
            "zip_file_set_external_attributes");
    check(zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) == 0, "zip_set_file_compression");
    // libzip pulls the entry's data through generate only here.
    check(zip_close(archive) == 0, "zip_close");
}

void writeProductArchive(const QString &path, qint64 totalBytes, int fileCount)
{
    QRandomGenerator random(17);
    kavlo::test::ZipBuilder builder;
    builder.deflate();
    for (int folder = 0; folder < folderCount; ++folder)
        builder.folder(QStringLiteral("app/lib%1/").arg(folder));
    // Sizes from a few bytes to twice the mean, adding up to about the total.
    const qint64 mean = totalBytes / fileCount;
    for (int i = 0; i < fileCount; ++i) {
        // bounded gives 0 to 2*mean-1, so sizes run from 1 to 2*mean; one generator feeds both
        // sizes and contents, so the output depends on this order.
        const qint64 size = 1 + qint64(random.bounded(quint32(2 * mean)));
        // File i goes in folder i % 30, and files 0, 10, 20 and so on get mode 0100755.
        builder.file(QStringLiteral("app/lib%1/file%2.bin").arg(i % folderCount).arg(i), content(random, size),
                i % 10 ? 0100644 : 0100755);
    }
    builder.write(path);
}

} // namespace kavlo::bench
