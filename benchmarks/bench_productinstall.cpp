// Installing a product of about 200 MB in 3000 files from the loopback server: installProduct against the same
// work done by curl, sha256sum and bsdtar in the same run. The peak resident memory of the process is reset
// before each side and reported, so that it can be compared with the archive's size.
#include "constants.h"
#include "descriptorsigner.h"
#include "installationmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "xmldocument.h"
#include "zipbuilder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

constexpr int fileCount = 3000;
constexpr qint64 totalBytes = 200LL * 1024 * 1024;
const QString productId = QStringLiteral("sk.orvena.bench");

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

// Peak resident set size since the last reset, in KiB.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

struct Fixture
{
    QTemporaryDir dir;
    QString zip;
    kavlo::test::TestHttpServer server;
    QByteArray digest;

    Fixture()
    {
        zip = dir.path() + QStringLiteral("/product.zip");
        {
            QRandomGenerator random(17);
            kavlo::test::ZipBuilder builder;
            builder.deflate();
            const qint64 mean = totalBytes / fileCount;
            for (int i = 0; i < fileCount; ++i) {
                const qint64 size = 1 + qint64(random.bounded(quint32(2 * mean)));
                builder.file(QStringLiteral("app/lib%1/file%2.bin").arg(i % 30).arg(i), content(random, size));
            }
            builder.write(zip);
        }
        QFile file(zip);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        digest = hash.result().toBase64();
        kavlo::test::TestHttpServer::Resource resource;
        resource.filePath = zip;
        server.setResource(QStringLiteral("/product.zip"), resource);
    }

    PVexoFile descriptor(int run)
    {
        const QByteArray xml = kavlo::test::replaced(
                kavlo::test::sampleDescriptor(productId, QStringLiteral("1.0.%1").arg(run)),
                "<Archive sha256=\"\">app.zip</Archive>", "<Archive sha256=\"" + digest + "\">product.zip</Archive>");
        return VexoFile::loadOnlineFromArray(kavlo::test::signFixture(xml), server.url(QStringLiteral("/app.xml")))
                .value;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void installProduct(benchmark::State &state)
{
    Fixture &f = fixture();
    int run = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const PVexoFile file = f.descriptor(run++);
        resetPeak();
        state.ResumeTiming();
        bool ok = false;
        QThread *thread = QThread::create([&] {
            ok = InstallationManager::instance()
                         ->installProduct(
                                 file, [](bool, QString, int) {}, [](QString, ProgressCallback) { return success(); })
                         .isSuccess();
        });
        thread->start();
        thread->wait();
        delete thread;
        state.PauseTiming();
        peak = std::max(peak, peakKiB());
        if (!ok)
            state.SkipWithError("install failed");
        InstallationManager::instance()->clearCache();
        removeTree(InstallationManager::instance()->dirProducts());
        state.ResumeTiming();
    }
    state.counters["peakRssMiB"] = double(peak) / 1024;
    state.SetBytesProcessed(state.iterations() * QFileInfo(f.zip).size());
}
BENCHMARK(installProduct)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void curlSha256sumBsdtar(benchmark::State &state)
{
    Fixture &f = fixture();
    int run = 0;
    for (auto _ : state) {
        const QString download = f.dir.path() + QStringLiteral("/download%1.zip").arg(run);
        const QString target = f.dir.path() + QStringLiteral("/out%1").arg(run++);
        QDir().mkpath(target);
        const bool ok = run(QStringLiteral("curl"),
                                { QStringLiteral("-sf"), QStringLiteral("-o"), download,
                                        f.server.url(QStringLiteral("/product.zip")).toString() })
                && run(QStringLiteral("sha256sum"), { download })
                && run(QStringLiteral("bsdtar"), { QStringLiteral("-xpf"), download, QStringLiteral("-C"), target });
        if (!ok)
            state.SkipWithError("pipeline failed");
        state.PauseTiming();
        removeTree(target);
        QFile::remove(download);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(f.zip).size());
}
BENCHMARK(curlSha256sumBsdtar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    kavlo::test::prepareProcess();
    QCoreApplication app(argc, argv);
    XmlDocument::init();
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
