// Downloads one 200 MB file from the local test server through DownloadManager (thread hand-off,
// 4 KiB blocks into the caller's device, progress callback, waiting on the condition variable) and
// through a plain QNetworkAccessManager in the calling thread, several rounds each, with curl beside
// them for reference. The overhead of the service against the plain download is the figure to watch.
#include "downloadmanager.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kFileSize = 200LL * 1024 * 1024;
QUrl g_url;

// Counts and discards what is written to it.
class SinkDevice : public QIODevice
{
public:
    SinkDevice() { open(QIODevice::WriteOnly); }
    qint64 received = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        received += length;
        return length;
    }
};

void viaDownloadManager(benchmark::State &state)
{
    std::atomic<qint64> reports{ 0 };
    for (auto _ : state) {
        SinkDevice sink;
        const auto result = DownloadManager::instance()->get(g_url, &sink,
                [&reports](const QUuid &, const QString &, DownloadManager::State, double) { ++reports; });
        if (result.isError() || sink.received != kFileSize)
            state.SkipWithError(qPrintable(result.trace()));
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["progressReports"] = benchmark::Counter(double(reports), benchmark::Counter::kAvgIterations);
}

void viaPlainNetworkAccessManager(benchmark::State &state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        qint64 received = 0;
        QNetworkReply *reply = manager.get(QNetworkRequest(g_url));
        QObject::connect(
                reply, &QNetworkReply::readyRead, reply, [reply, &received] { received += reply->readAll().size(); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        received += reply->readAll().size();
        if (reply->error() != QNetworkReply::NoError || received != kFileSize)
            state.SkipWithError(qPrintable(reply->errorString()));
        delete reply;
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void viaCurl(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl not found");
        return;
    }
    for (auto _ : state) {
        const int code = QProcess::execute(
                curl, { QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), g_url.toString() });
        if (code != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

} // namespace

BENCHMARK(viaDownloadManager)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(viaPlainNetworkAccessManager)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(viaCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("payload.bin"));
    {
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kFileSize; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    kavlo::test::TestHttpServer server;
    kavlo::test::TestHttpServer::Resource resource;
    resource.filePath = path;
    server.setResource(QStringLiteral("/payload.bin"), resource);
    g_url = server.url(QStringLiteral("/payload.bin"));

    // Downloads may not start on the application's thread, so the rounds run on a thread of their own.
    QThread *runner = QThread::create([] { benchmark::RunSpecifiedBenchmarks(); });
    QObject::connect(runner, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    runner->start();
    app.exec();
    runner->wait();
    delete runner;
    benchmark::Shutdown();
    return 0;
}
