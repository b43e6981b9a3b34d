// Unpacking a product archive of about 200 MB in 3000 files: ArchiveExtractor against bsdtar (libarchive) on the
// same archive in the same run. Each iteration unpacks into a fresh folder; removing it is not timed.
#include "archiveextractor.h"
#include "zipbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int fileCount = 3000;
constexpr qint64 totalBytes = 200LL * 1024 * 1024;

// Half random, half repeated text, like a mix of binaries and resources: deflate has work either way.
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

struct Fixture
{
    QTemporaryDir dir;
    QString zip;

    Fixture()
    {
        zip = dir.path() + QStringLiteral("/product.zip");
        QRandomGenerator random(17);
        kavlo::test::ZipBuilder builder;
        builder.deflate();
        for (int folder = 0; folder < 30; ++folder)
            builder.folder(QStringLiteral("app/lib%1/").arg(folder));
        // Sizes from a few bytes to twice the mean, adding up to about the total.
        const qint64 mean = totalBytes / fileCount;
        for (int i = 0; i < fileCount; ++i) {
            const qint64 size = 1 + qint64(random.bounded(quint32(2 * mean)));
            builder.file(QStringLiteral("app/lib%1/file%2.bin").arg(i % 30).arg(i), content(random, size),
                    i % 10 ? 0100644 : 0100755);
        }
        builder.write(zip);
    }

    QString freshTarget(int run) const { return dir.path() + QStringLiteral("/out%1").arg(run); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

template <typename Unpack> void unpackEach(benchmark::State &state, Unpack unpack)
{
    Fixture &f = fixture();
    int run = 0;
    for (auto _ : state) {
        const QString target = f.freshTarget(run++);
        QDir().mkpath(target);
        if (!unpack(f.zip, target))
            state.SkipWithError("unpacking failed");
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(f.zip).size());
}

void archiveExtractor(benchmark::State &state)
{
    unpackEach(state, [](const QString &zip, const QString &target) {
        ArchiveExtractor extractor(zip);
        return extractor.extract(QDir(target)).isSuccess();
    });
}
BENCHMARK(archiveExtractor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void bsdtar(benchmark::State &state)
{
    unpackEach(state, [](const QString &zip, const QString &target) {
        return QProcess::execute(
                       QStringLiteral("bsdtar"), { QStringLiteral("-xpf"), zip, QStringLiteral("-C"), target })
                == 0;
    });
}
BENCHMARK(bsdtar)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
