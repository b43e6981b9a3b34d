// Unpacking a product archive of about 200 MB in 3000 files: ArchiveExtractor against bsdtar (libarchive) on the
// same archive in the same run. Each iteration unpacks into a fresh folder; removing it is not timed.
#include "archiveextractor.h"
#include "productarchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int fileCount = 3000;
constexpr qint64 totalBytes = 200LL * 1024 * 1024;

struct Fixture
{
    QTemporaryDir dir;
    QString zip;

    Fixture()
    {
        zip = dir.path() + QStringLiteral("/product.zip");
        kavlo::bench::writeProductArchive(zip, totalBytes, fileCount);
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
