#include "productarchive.h"

#include "zipbuilder.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace kavlo::bench {

namespace {

constexpr int folderCount = 30;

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

} // namespace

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
        const qint64 size = 1 + qint64(random.bounded(quint32(2 * mean)));
        builder.file(QStringLiteral("app/lib%1/file%2.bin").arg(i % folderCount).arg(i), content(random, size),
                i % 10 ? 0100644 : 0100755);
    }
    builder.write(path);
}

} // namespace kavlo::bench
