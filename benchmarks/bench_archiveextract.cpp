// Unpacking archives: ArchiveExtractor against bsdtar (libarchive) on the same archive in the same run, on a
// product of about 200 MB in 3000 files, on 10,000 and 50,000 small files (about 4 KiB each) and on a single file
// of 2 GiB. Every iteration runs both sides, each in a child process of its own (ours is archiveextractchild)
// under /usr/bin/time, which reports the child's peak resident memory (ru_maxrss), and alternates which side goes
// first, so that the load of a shared machine falls on both alike. Each side unpacks into a fresh folder;
// removing it and flushing the file system afterwards is not timed. The counters give the medians of both sides:
// `ours_ms` and `bsdtar_ms` are the wall times of the whole child (start, unpack, exit), `oursInside_ms` the time
// ArchiveExtractor::extract takes alone; `ratio` compares the whole children, `ratioInside` the extraction alone
// with the whole bsdtar (whose start takes about a millisecond). The archives are generated into a temporary folder
// when their case runs and removed after it (the 2 GiB case needs about 5 GB of free space while it runs).
#include "foundation/fileoperations.h"
#include "measuredchild.h"
#include "productarchive.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

struct Case
{
    const char *name;
    int files; // 0: one file of `bytes`
    qint64 bytes;
};

const Case cases[] = {
    { "product200MiB", 3000, 200LL * 1024 * 1024 },
    { "small10000", 10000, 10000LL * 4096 },
    { "small50000", 50000, 50000LL * 4096 },
    { "single2GiB", 0, 2048LL * 1024 * 1024 },
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double loadAverage()
{
    return kavlo::test::readFile(QStringLiteral("/proc/loadavg")).split(' ').value(0).toDouble();
}

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

void extraction(benchmark::State &state)
{
    const Case &c = cases[state.range(0)];
    const QString zip = workDir().path() + QStringLiteral("/%1.zip").arg(QLatin1String(c.name));
    if (!QFileInfo::exists(zip)) {
        if (c.files > 0)
            kavlo::bench::writeProductArchive(zip, c.bytes, c.files);
        else
            kavlo::bench::writeSingleEntryArchive(zip, c.bytes);
    }
    const QString target = workDir().path() + QStringLiteral("/out");
    const QString output = workDir().path() + QStringLiteral("/child.out");
    const double loadBefore = loadAverage();

    std::vector<double> ours, oursInside, bsdtar;
    qint64 oursPeak = 0, bsdtarPeak = 0;
    int iteration = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (iteration % 2 == 0);
            QDir().mkpath(target);
            const MeasuredChild child = oursNow
                    ? MeasuredChild::run(
                            { QStringLiteral(KAVLO_EXTRACT_CHILD), zip, target }, QFile::encodeName(output))
                    : MeasuredChild::run(
                            { QStringLiteral("bsdtar"), QStringLiteral("-xf"), zip, QStringLiteral("-C"), target },
                            "/dev/null");
            if (!child.ok)
                state.SkipWithError(oursNow ? "ArchiveExtractor failed" : "bsdtar failed");
            if (oursNow) {
                ours.push_back(double(child.nanoseconds) / 1e6);
                oursInside.push_back(kavlo::test::readFile(output).trimmed().toDouble() / 1e6);
                oursPeak = std::max(oursPeak, child.peakKiB);
                state.SetIterationTime(double(child.nanoseconds) / 1e9);
            } else {
                bsdtar.push_back(double(child.nanoseconds) / 1e6);
                bsdtarPeak = std::max(bsdtarPeak, child.peakKiB);
            }
            // The next side starts without the write-back of this one still pending.
            removeTree(target);
            syncFileSystem(workDir().path());
        }
        ++iteration;
    }
    state.counters["ours_ms"] = median(ours);
    state.counters["oursInside_ms"] = median(oursInside);
    state.counters["bsdtar_ms"] = median(bsdtar);
    state.counters["ratio"] = median(bsdtar) > 0 ? median(ours) / median(bsdtar) : 0;
    state.counters["ratioInside"] = median(bsdtar) > 0 ? median(oursInside) / median(bsdtar) : 0;
    state.counters["oursPeakMiB"] = double(oursPeak) / 1024;
    state.counters["bsdtarPeakMiB"] = double(bsdtarPeak) / 1024;
    state.counters["load1"] = (loadBefore + loadAverage()) / 2;
    state.counters["archiveMiB"] = double(QFileInfo(zip).size()) / (1024 * 1024);
    state.SetLabel(c.name);
    QFile::remove(zip);
    QFile::remove(output);
}
BENCHMARK(extraction)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(extraction)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
