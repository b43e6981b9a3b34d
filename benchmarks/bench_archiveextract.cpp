// Unpacking archives: ArchiveExtractor against bsdtar (libarchive) on the same archive in the same run, on a
// product of about 200 MB in 3000 files, on 10,000 and 50,000 small files (about 4 KiB each) and on a single file
// of 2 GiB. Every iteration runs both sides, each in a child process of its own (ours is archiveextractchild)
// under /usr/bin/time, which reports the child's peak resident memory (ru_maxrss), and alternates which side goes
// first, so that the load of a shared machine falls on both alike. Each side unpacks into a fresh folder;
// removing it and flushing the file system afterwards is not timed. The counters give the medians of both sides:
// `ours_ms` and `bsdtar_ms` are the wall times of the whole child (start, unpack, exit), `oursInside_ms` the time
// ArchiveExtractor::extract takes alone; `ratio` compares the whole children, `ratioInside` the extraction alone
// with the whole bsdtar (whose start takes about a millisecond). The archives are generated into a temporary folder when their case runs
// and removed after it (the 2 GiB case needs about 5 GB of free space while it runs).
#include "foundation/fileoperations.h"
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
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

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

struct Child
{
    bool ok = false;
    qint64 nanoseconds = 0;
    qint64 peakKiB = 0;
};

// Runs a program to its end under /usr/bin/time: whether it succeeded, its wall time as seen from here and its peak
// resident set size. The rusage of a child spawned straight from here would count this process's own peak, which
// the child's accounting inherits until exec; time's own footprint is a few MiB.
Child runChild(const QStringList &arguments, const QByteArray &output)
{
    static const QByteArray peakFile
            = QFile::encodeName(QDir::tempPath()) + "/bench_archiveextract-peak-" + QByteArray::number(::getpid());
    std::vector<QByteArray> bytes{ "/usr/bin/time", "-f", "%M", "-o", peakFile };
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return {};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    const qint64 nanoseconds = timer.nsecsElapsed();
    const QByteArray peak = kavlo::test::readFile(QFile::decodeName(peakFile)).trimmed();
    QFile::remove(QFile::decodeName(peakFile));
    return { WIFEXITED(status) && WEXITSTATUS(status) == 0, nanoseconds, peak.split('\n').last().toLongLong() };
}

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
            const Child child = oursNow
                    ? runChild({ QStringLiteral(KAVLO_EXTRACT_CHILD), zip, target }, QFile::encodeName(output))
                    : runChild({ QStringLiteral("bsdtar"), QStringLiteral("-xf"), zip, QStringLiteral("-C"), target },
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
