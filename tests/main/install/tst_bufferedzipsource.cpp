/*
 * Checks that BufferedZipSource, a libzip source made over an open file descriptor, gives correct
 * results through libzip's own source calls, by comparing every result with the bytes written to a
 * temporary file. The table-driven read test replays lists of Step seeks and reads and tracks the
 * expected position itself, checking zip_source_tell after each one. The other slots cover refused
 * seeks, a read error on a write-only descriptor, a folder that yields no archive, and whole
 * archives opened through zip_open_from_source. Each test writes its own file under the shared
 * m_work folder and frees the sources it made.
 */
#include "install/bufferedzipsource.h"
#include "testsupport.h"
#include "zipbuilder.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kavlo::test::readFile;
using kavlo::test::writeFile;

namespace {

// One step of reading: a seek (unless `whence` is -1), then a read of `length` bytes.
struct Step
{
    // Passed to zip_source_seek relative to the base that whence picks; ignored when whence is -1.
    qint64 offset;
    // Any value of 0 or more is passed to the seek, but the expected position is computed only for
    // SEEK_SET and SEEK_CUR, and every other value is treated as SEEK_END.
    int whence;
    // Bytes asked for; near the end the read must return exactly what remains, which may be fewer.
    qint64 length;
};

// What the file of the read test holds: 1 MiB and a little of bytes that differ at every offset.
QByteArray fileBytes()
{
    // 1,048,576 + 4,321 = 1,052,897 bytes, an odd size, so the file never ends on a whole
    // power-of-two block.
    QByteArray bytes(1024 * 1024 + 4321, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every call, so the data function (for the size) and
    // the test (for the contents) get matching files.
    QRandomGenerator random(5);
    for (char &byte : bytes)
        byte = char(random.generate());
    return bytes;
}

// Opens path read-only and wraps the descriptor; returns null when open fails. The error struct is
// only scratch for create and is finished at once, so any reason create stores there is dropped.
zip_source_t *sourceOver(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = BufferedZipSource::create(fd, &error);
    zip_error_fini(&error);
    return source;
}

} // namespace

// Registers QList<Step> as a metatype so it can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(QList<Step>)

class TestBufferedZipSource : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;

private slots:
    // Whatever the order of seeks and reads, and however the reads fall on the buffer's blocks, every read gives
    // the file's bytes at that place.
    void readsGiveTheFileBytes_data()
    {
        // Used by the whole-file row to ask for 10 bytes more than the file holds.
        const qint64 size = fileBytes().size();
        QTest::addColumn<QList<Step>>("steps");
        QList<Step> small;
        // Reads of 4096, 4097 and 4098 bytes in turn, so each read boundary drifts by up to two
        // bytes; the 200 reads end at 819,399, inside the file.
        for (int i = 0; i < 200; ++i)
            small.append({ 0, -1, 4096 + i % 3 });
        QTest::newRow("small reads in order, growing blocks") << small;
        // The third read starts at 1,000,000 and can get only the remaining 52,897 bytes.
        QTest::newRow("reads larger than any block")
                << QList<Step>{ { 0, -1, 300000 }, { 0, -1, 700000 }, { 0, -1, 300000 } };
        QTest::newRow("one read of the whole file") << QList<Step>{ { 0, -1, size + 10 } };
        // Traced: reading 100 ends at 100, seeking to 50 and reading 20 ends at 70, -10 from there
        // lands at 60 and reads to 90, then 8 bytes at 5000 and a backward jump to 4000 for 2000
        // bytes.
        QTest::newRow("seek into the buffer, back and forth") << QList<Step>{ { 0, -1, 100 }, { 50, SEEK_SET, 20 },
            { -10, SEEK_CUR, 30 }, { 5000, SEEK_SET, 8 }, { 4000, SEEK_SET, 2000 } };
        // The sizes match the fixed parts of ZIP records: 30 for a local header, 46 for a central
        // directory header, and the last 22 bytes for the end-of-central-directory record.
        QTest::newRow("jumps like the headers' check") << QList<Step>{ { 900000, SEEK_SET, 30 }, { 100, SEEK_SET, 46 },
            { 500000, SEEK_SET, 30 }, { 500040, SEEK_SET, 200 }, { -22, SEEK_END, 22 } };
        // Traced: 16,381 reads to 16,391; 49,151 plus 70,000 ends at 119,151; then 1 byte, 262,143
        // bytes (ending at 381,295) and 262,145 bytes (ending at 643,440).
        QTest::newRow("reads across block ends") << QList<Step>{ { 16 * 1024 - 3, SEEK_SET, 10 },
            { 48 * 1024 - 1, SEEK_SET, 70000 }, { 0, -1, 1 }, { 0, -1, 262143 }, { 0, -1, 262145 } };
        // Seeking to 5 before the end returns only 5 of the 100 bytes; the read after it returns
        // 0; a seek to exactly the end is accepted and its read also returns 0.
        QTest::newRow("at and past the end")
                << QList<Step>{ { -5, SEEK_END, 100 }, { 0, -1, 100 }, { 0, SEEK_END, 10 } };
    }

    void readsGiveTheFileBytes()
    {
        QFETCH(QList<Step>, steps);
        const QByteArray bytes = fileBytes();
        const QString path = m_work.path() + u"/file.bin"_s;
        writeFile(path, bytes);
        zip_source_t *source = sourceOver(path);
        QVERIFY(source);
        QCOMPARE(zip_source_open(source), 0);
        // Expected position, kept apart from the source and compared with zip_source_tell after
        // every seek and every read.
        qint64 position = 0;
        for (const Step &step : steps) {
            if (step.whence >= 0) {
                QCOMPARE(zip_source_seek(source, step.offset, step.whence), 0);
                // Example: at 100, {-10, SEEK_CUR} expects 90; {-22, SEEK_END} expects size - 22.
                position = (step.whence == SEEK_SET                  ? 0
                                           : step.whence == SEEK_CUR ? position
                                                                     : bytes.size())
                        + step.offset;
                QCOMPARE(zip_source_tell(source), position);
            }
            QByteArray got(step.length, '\0');
            const zip_int64_t read = zip_source_read(source, got.data(), zip_uint64_t(got.size()));
            // mid clamps at the end, so near the end expected is shorter than length and past it
            // empty; that count is what the read must return.
            const QByteArray expected = bytes.mid(position, step.length);
            QCOMPARE(read, zip_int64_t(expected.size()));
            QVERIFY2(got.left(read) == expected, qPrintable(u"at %1, %2 bytes"_s.arg(position).arg(step.length)));
            // Advancing by the count actually read leaves position at the file size after a short
            // read at the end.
            position += read;
            QCOMPARE(zip_source_tell(source), position);
        }
        zip_source_close(source);
        zip_source_free(source);
    }

    void seekOutsideTheFileRefused()
    {
        const QString path = m_work.path() + u"/short.bin"_s;
        // Ten bytes, so offset 11 is one past the end, while a seek to the end itself is accepted
        // in the read test.
        writeFile(path, "0123456789");
        zip_source_t *source = sourceOver(path);
        QVERIFY(source);
        QCOMPARE(zip_source_open(source), 0);
        QCOMPARE(zip_source_seek(source, 11, SEEK_SET), -1);
        QCOMPARE(zip_source_seek(source, -1, SEEK_SET), -1);
        QCOMPARE(zip_error_code_zip(zip_source_error(source)), ZIP_ER_INVAL);
        // The position stays where it was.
        char byte = 0;
        // Neither refused seek moved the position from 0, so the first byte read is '0'.
        QCOMPARE(zip_source_read(source, &byte, 1), 1);
        QCOMPARE(byte, '0');
        zip_source_close(source);
        zip_source_free(source);
    }

    // A failing read is libzip's read error with the system's reason, not an end of file.
    void readErrorReported()
    {
        char buffer[16];
        // A regular file whose descriptor cannot read.
        const QString path = m_work.path() + u"/writeonly.bin"_s;
        writeFile(path, "some bytes");
        // read(2) on a descriptor opened O_WRONLY fails with EBADF, while open and create still
        // succeed; sourceOver cannot be used because it opens read-only.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = BufferedZipSource::create(fd, &error);
        zip_error_fini(&error);
        QVERIFY(source);
        QCOMPARE(zip_source_open(source), 0);
        QCOMPARE(zip_source_read(source, buffer, sizeof buffer), -1);
        QCOMPARE(zip_error_code_zip(zip_source_error(source)), ZIP_ER_READ);
        // The system half of the error carries the errno of the failed read.
        QCOMPARE(zip_error_code_system(zip_source_error(source)), EBADF);
        zip_source_close(source);
        zip_source_free(source);
    }

    // Like libzip's own file source, anything but a regular file has no size: libzip opens no archive from it.
    void folderIsNoArchive()
    {
        const QString folder = m_work.path() + u"/folder"_s;
        QVERIFY(QDir().mkpath(folder));
        // open(2) with O_RDONLY succeeds on a directory, so creating the source succeeds and only
        // libzip's open of the archive fails.
        zip_source_t *source = sourceOver(folder);
        QVERIFY(source);
        zip_error_t error;
        zip_error_init(&error);
        zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        QVERIFY(!archive);
        QVERIFY(zip_error_code_zip(&error) != ZIP_ER_OK);
        zip_error_fini(&error);
        zip_source_free(source);
    }

    // libzip opens an archive through it and reads every entry whole, small and large, stored and deflated.
    void archiveReadThroughIt()
    {
        const QString zip = m_work.path() + u"/archive.zip"_s;
        const QByteArray large = fileBytes();
        kavlo::test::ZipBuilder builder;
        // Entry i holds the decimal i repeated i times: small/3.txt is "333", small/12.txt is "12"
        // twelve times (24 bytes) and small/0.txt is empty.
        for (int i = 0; i < 300; ++i)
            builder.file(u"small/%1.txt"_s.arg(i), QByteArray::number(i).repeated(i));
        builder.file(u"large.bin"_s, large);
        builder.write(zip);
        // The second archive holds only large.bin, deflated, and is written beside the first with
        // a .deflated suffix.
        kavlo::test::ZipBuilder().deflate().file(u"large.bin"_s, large).write(zip + u".deflated"_s);

        for (const QString &path : { zip, zip + u".deflated"_s }) {
            zip_source_t *source = sourceOver(path);
            QVERIFY(source);
            zip_error_t error;
            zip_error_init(&error);
            // ZIP_CHECKCONS makes libzip check the archive's consistency while opening it, which
            // takes more reads and seeks through the source.
            zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
            zip_error_fini(&error);
            QVERIFY(archive);
            for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
                const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(index), 0));
                // The expected bytes are rebuilt from the name: for small/12.txt the text between
                // the slash and the first dot is 12, giving "12" twelve times.
                const QByteArray expected = name == u"large.bin"_s
                        ? large
                        : QByteArray::number(name.section(u'/', 1).section(u'.', 0, 0).toInt())
                                  .repeated(name.section(u'/', 1).section(u'.', 0, 0).toInt());
                zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(index), 0);
                QVERIFY(file);
                // One spare byte: asking for more than the entry holds checks that zip_fread stops
                // at the entry's end and returns exactly its size.
                QByteArray got(expected.size() + 1, '\0');
                QCOMPARE(zip_fread(file, got.data(), zip_uint64_t(got.size())), zip_int64_t(expected.size()));
                QVERIFY2(got.left(expected.size()) == expected, qPrintable(name));
                QCOMPARE(zip_fclose(file), 0);
            }
            // zip_discard closes the read-only archive without writing, and the source goes with
            // it because the archive took it over on a successful open.
            zip_discard(archive);
        }
    }
};

KAVLO_TEST_MAIN(TestBufferedZipSource)
#include "tst_bufferedzipsource.moc"
