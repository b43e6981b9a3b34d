// Installing a product from the loopback server: installProduct against the same work done by curl, sha256sum and
// bsdtar in the same run (and apart with the one flush an install makes), on archives of 50 and 200 MB (750 and
// 3000 files). Every side runs in child processes, each a fresh process whose peak resident memory /usr/bin/time
// reports (ru_maxrss): the install's peak should not grow with the archive.
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "foundation/fileoperations.h"
#include "install/installationmanager.h"
#include "measuredchild.h"
#include "productarchive.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QString productId = QStringLiteral("sk.orvena.bench");
const char childFlag[] = "--install-child";

struct Archive
{
    QString zip;
    QByteArray digest;
    QString urlPath;
};

struct Fixture
{
    QTemporaryDir dir;
    kavlo::test::TestHttpServer server;
    QMap<int, Archive> archives;
    int descriptors = 0;

    // The archive of `mebibytes`, written and served on first use.
    const Archive &archive(int mebibytes)
    {
        if (!archives.contains(mebibytes)) {
            Archive archive;
            archive.zip = dir.path() + QStringLiteral("/product%1.zip").arg(mebibytes);
            kavlo::bench::writeProductArchive(archive.zip, mebibytes * 1024LL * 1024, 3000 * mebibytes / 200);
            QFile file(archive.zip);
            file.open(QIODevice::ReadOnly);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            archive.digest = hash.result().toBase64();
            archive.urlPath = QStringLiteral("/product%1.zip").arg(mebibytes);
            kavlo::test::TestHttpServer::Resource resource;
            resource.filePath = archive.zip;
            server.setResource(archive.urlPath, resource);
            archives.insert(mebibytes, archive);
        }
        return archives[mebibytes];
    }

    // A signed descriptor of a new version with the archive, written to a file for the installing child.
    QString descriptor(const Archive &archive)
    {
        const QByteArray xml = kavlo::test::replaced(
                kavlo::test::sampleDescriptor(productId, QStringLiteral("1.0.%1").arg(++descriptors)),
                "<Archive sha256=\"\">app.zip</Archive>",
                "<Archive sha256=\"" + archive.digest + "\">" + archive.urlPath.mid(1).toUtf8() + "</Archive>");
        const QString path = dir.path() + QStringLiteral("/descriptor.xml");
        kavlo::test::writeFile(path, kavlo::test::signFixture(xml));
        return path;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void report(benchmark::State &state, const Archive &archive, qint64 peakKiB)
{
    state.counters["peakRssMiB"] = double(peakKiB) / 1024;
    state.SetBytesProcessed(state.iterations() * QFileInfo(archive.zip).size());
}

// Timed by the child around installProduct alone: starting the process and loading the descriptor, which the
// launcher has done before it installs, are left out.
void installProduct(benchmark::State &state)
{
    Fixture &f = fixture();
    const Archive &archive = f.archive(int(state.range(0)));
    const QString output = f.dir.path() + QStringLiteral("/install.out");
    qint64 peak = 0;
    for (auto _ : state) {
        const QString descriptor = f.descriptor(archive);
        const MeasuredChild child
                = MeasuredChild::run({ QCoreApplication::applicationFilePath(), QString::fromLatin1(childFlag),
                                             descriptor, f.server.url(QStringLiteral("/app.xml")).toString() },
                        QFile::encodeName(output));
        peak = std::max(peak, child.peakKiB);
        const qint64 nanoseconds = kavlo::test::readFile(output).trimmed().toLongLong();
        if (!child.ok || nanoseconds <= 0)
            state.SkipWithError("install failed");
        state.SetIterationTime(double(nanoseconds) / 1e9);
        removeTree(InstallationManager::instance()->dirProducts());
    }
    report(state, archive, peak);
}
BENCHMARK(installProduct)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The install flushes its file system once before the version folder is renamed into place; `flush` adds the same
// syncfs to the pipeline (sync -f).
void pipeline(benchmark::State &state, bool flush)
{
    Fixture &f = fixture();
    const Archive &archive = f.archive(int(state.range(0)));
    const QString download = f.dir.path() + QStringLiteral("/download.zip");
    const QString target = f.dir.path() + QStringLiteral("/out");
    qint64 peak = 0;
    for (auto _ : state) {
        QDir().mkpath(target);
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        for (const QStringList &command :
                { QStringList{ QStringLiteral("curl"), QStringLiteral("-sf"), QStringLiteral("-o"), download,
                          f.server.url(archive.urlPath).toString() },
                        QStringList{ QStringLiteral("sha256sum"), download },
                        QStringList{ QStringLiteral("bsdtar"), QStringLiteral("-xpf"), download, QStringLiteral("-C"),
                                target },
                        QStringList{ QStringLiteral("sync"), QStringLiteral("-f"), target } }) {
            if (command.first() == QStringLiteral("sync") && !flush)
                continue;
            const MeasuredChild child = MeasuredChild::run(command);
            peak = std::max(peak, child.peakKiB);
            ok = ok && child.ok;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!ok)
            state.SkipWithError("pipeline failed");
        removeTree(target);
        QFile::remove(download);
    }
    report(state, archive, peak);
}
void curlSha256sumBsdtar(benchmark::State &state)
{
    pipeline(state, false);
}
BENCHMARK(curlSha256sumBsdtar)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void curlSha256sumBsdtarSync(benchmark::State &state)
{
    pipeline(state, true);
}
BENCHMARK(curlSha256sumBsdtarSync)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The installing child: HOME comes from the benchmark, so it installs into the benchmark's store.
int installChild(const QString &descriptorPath, const QUrl &url)
{
    XmlDocument::init();
    const PVexoFile file = VexoFile::loadOnlineFromArray(kavlo::test::readFile(descriptorPath), url).value;
    if (!file)
        return 2;
    bool ok = false;
    QElapsedTimer timer;
    timer.start();
    // As in the launcher, installing runs off the main thread.
    QThread *thread = QThread::create([&] {
        ok = InstallationManager::instance()
                     ->installProduct(
                             file, [](bool, QString, int) {}, [](QString, ProgressCallback) { return success(); })
                     .isSuccess();
    });
    thread->start();
    thread->wait();
    const qint64 nanoseconds = timer.nsecsElapsed();
    delete thread;
    std::printf("%lld\n", static_cast<long long>(nanoseconds));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0) {
        QCoreApplication app(argc, argv);
        return installChild(QFile::decodeName(argv[2]), QUrl(QString::fromUtf8(argv[3])));
    }
    kavlo::test::prepareProcess();
    QCoreApplication app(argc, argv);
    XmlDocument::init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
