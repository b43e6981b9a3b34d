// Download speed and memory of the download service, beside a plain QNetworkAccessManager and curl.
//
// The HTTP server runs in a child process (this program with --serve), so that its work does not
// share the measured process. Speed: each round downloads the same body once through each of the
// three sides, in turn, so that a change in the machine's load touches all of them alike; the
// figures are the median and the best of the rounds. Memory: each case runs in a fresh child
// process (this program with --memory), which reports its peak resident size (VmHWM) and its size
// before the download.
//
//   bench_download [--rounds N] [--size MiB] [--memory-size MiB] [--slow-rate MB/s]
#include "network/downloadmanager.h"
#include "testhttpserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Shared stream on standard output, also read by the parent: the server child's port line and the
// memory child's figures go through it, and Qt::endl flushes each line so the parent's
// waitForReadyRead and readAllStandardOutput see it.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Counts and discards what is written to it; with a rate, it takes no more than that many bytes a
// second, as a device slower than the network would.
class SinkDevice : public QIODevice
{
public:
    // The device opens itself write-only so that writes are accepted at once, and the rate clock
    // starts here, so the throttle counts from construction.
    explicit SinkDevice(double bytesPerSecond = 0) : m_bytesPerSecond(bytesPerSecond)
    {
        open(QIODevice::WriteOnly);
        m_clock.start();
    }
    // Total bytes written so far; viaService and viaPlainQt compare it with the expected body
    // size.
    qint64 received = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Holds the writer back until the bytes received fit the rate: at 20e6 bytes a second, 40e6
    // bytes are due at 2000 ms, so with 1500 ms elapsed the writing thread sleeps 500 ms. Every
    // write is accepted whole; only its timing changes.
    qint64 writeData(const char *, qint64 length) override
    {
        received += length;
        if (m_bytesPerSecond > 0) {
            const qint64 dueMs = qint64(double(received) * 1000.0 / m_bytesPerSecond);
            const qint64 ahead = dueMs - m_clock.elapsed();
            if (ahead > 0)
                QThread::msleep(ahead);
        }
        return length;
    }

private:
    double m_bytesPerSecond;
    QElapsedTimer m_clock;
};

// Returns the first number after `field` on its line of /proc/self/status, in kB, or -1 if the
// file cannot be read or has no such line: "VmRSS:   12345 kB" gives 12345.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Without a device the body goes to a counting sink and only a full count of `size` bytes counts
// as success; with a device the count is not checked, which is why measureMemory passes -1.
bool viaService(const QUrl &url, qint64 size, QIODevice *device = nullptr)
{
    SinkDevice sink;
    QIODevice *target = device ? device : &sink;
    const auto result = DownloadManager::instance()->get(url, target);
    if (result.isError()) {
        out() << "service: " << result.trace() << Qt::endl;
        return false;
    }
    return device || sink.received == size;
}

// Data is forwarded on each readyRead, and a last readAll after finished picks up whatever was
// still buffered; a local event loop waits for finished.
bool viaPlainQt(const QUrl &url, qint64 size, QIODevice *device = nullptr)
{
    // One manager for all rounds, as the service has: connections are reused alike.
    static QNetworkAccessManager manager;
    SinkDevice sink;
    QIODevice *target = device ? device : &sink;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    // Qt's defaults: no bound on what the reply buffers.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, target] { target->write(reply->readAll()); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    target->write(reply->readAll());
    const bool ok = reply->error() == QNetworkReply::NoError && (device || sink.received == size);
    delete reply;
    return ok;
}

// The size is ignored; curl is looked up once, and success is its exit code 0. With -f an HTTP
// error status also makes it fail; without curl on the path this side always fails.
bool viaCurl(const QUrl &url, qint64)
{
    static const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    return !curl.isEmpty()
            && QProcess::execute(curl,
                       { QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url.toString() })
            == 0;
}

// Child: serves /payload and /memory as generated bodies until its standard input closes.
int serve(qint64 payloadSize, qint64 memorySize)
{
    kavlo::test::TestHttpServer server;
    kavlo::test::TestHttpServer::Resource payload;
    payload.generatedLength = payloadSize;
    server.setResource(QStringLiteral("/payload"), payload);
    payload.generatedLength = memorySize;
    server.setResource(QStringLiteral("/memory"), payload);
    // The parent reads this first line as the port.
    out() << server.port() << Qt::endl;
    // A read of zero bytes or an error means the parent closed its end, which ends the event loop;
    // a byte that does arrive is read and ignored.
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, qApp, [] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// Child: one download of the given case, then its memory figures.
int measureMemory(const QString &which, const QUrl &url, double slowRate)
{
    int code = 1;
    // Resident size before the download thread exists, the baseline the peak is set against.
    const qint64 baseline = statusKb("VmRSS:");
    // The download runs on its own thread while this thread runs the event loop; the queued quit
    // makes the loop end on this thread once the runner is done.
    QThread *runner = QThread::create([&] {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("body.bin")));
        SinkDevice slow(slowRate);
        QIODevice *device = &slow;
        // A case ending in "file" writes into a temporary file; if it cannot be opened the thread
        // ends and the exit code stays 1. Other cases write into a sink throttled to slowRate.
        if (which.endsWith(QLatin1String("file"))) {
            if (!file.open(QIODevice::WriteOnly))
                return;
            device = &file;
        }
        const bool ok
                = which.startsWith(QLatin1String("plain")) ? viaPlainQt(url, -1, device) : viaService(url, -1, device);
        code = ok ? 0 : 1;
    });
    QObject::connect(runner, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    runner->start();
    QCoreApplication::exec();
    runner->wait();
    delete runner;
    // Both figures are in kB: the baseline, then VmHWM, the peak resident size of the whole
    // process.
    out() << baseline << ' ' << statusKb("VmHWM:") << Qt::endl;
    return code;
}

// An even count averages the two middle values: {3, 1, 2, 4} sorts to 1, 2, 3, 4 and gives 2.5.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int compare(int rounds, qint64 size, qint64 memorySize, double slowRate)
{
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--serve"), QString::number(size), QString::number(memorySize) });
    // The port line is the server's first output; without it within 30 s there is nothing to
    // measure.
    if (!server.waitForReadyRead(30000))
        return 1;
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    const QUrl payload(QStringLiteral("http://127.0.0.1:%1/payload").arg(port));
    const QUrl memory(QStringLiteral("http://127.0.0.1:%1/memory").arg(port));

    int code = 0;
    QThread *runner = QThread::create([&] {
        const QList<std::pair<QString, std::function<bool(const QUrl &, qint64)>>> sides{
            { QStringLiteral("DownloadManager"), [](const QUrl &u, qint64 s) { return viaService(u, s); } },
            { QStringLiteral("plain QNetworkAccessManager"), [](const QUrl &u, qint64 s) { return viaPlainQt(u, s); } },
            { QStringLiteral("curl"), viaCurl },
        };
        QList<QList<double>> times(sides.size());
        // The warm-up downloads are not timed and not checked.
        for (const auto &side : sides) // warm-up: connections, caches
            side.second(payload, size);
        // Within each round the sides run in the same order, so a change of load over the run
        // falls on all three.
        for (int round = 0; round < rounds; ++round) {
            for (qsizetype i = 0; i < sides.size(); ++i) {
                QElapsedTimer clock;
                clock.start();
                // The first failure ends the speed part without printing any figures, but the
                // memory part still runs.
                if (!sides[i].second(payload, size)) {
                    out() << sides[i].first << " failed" << Qt::endl;
                    code = 1;
                    return;
                }
                times[i].append(double(clock.nsecsElapsed()) / 1e6);
            }
        }
        out() << QStringLiteral("%1 MiB, %2 interleaved rounds").arg(size >> 20).arg(rounds) << Qt::endl;
        for (qsizetype i = 0; i < sides.size(); ++i) {
            const double med = median(times[i]);
            // MB/s is bytes / 1e3 / milliseconds: 200 MiB (209715200 bytes) in a median of 500 ms
            // gives about 419 MB/s.
            out() << QStringLiteral("  %1: median %2 ms (%3 MB/s), best %4 ms")
                             .arg(sides[i].first, -28)
                             .arg(med, 0, 'f', 1)
                             .arg(double(size) / 1e3 / med, 0, 'f', 0)
                             .arg(*std::min_element(times[i].begin(), times[i].end()), 0, 'f', 1)
                  << Qt::endl;
        }
        // Indices 0 and 1 are the service and plain Qt; a ratio below 1 means the service was
        // faster.
        out() << QStringLiteral("  service / plain Qt: %1 (median), %2 (best)")
                         .arg(median(times[0]) / median(times[1]), 0, 'f', 3)
                         .arg(*std::min_element(times[0].begin(), times[0].end())
                                         / *std::min_element(times[1].begin(), times[1].end()),
                                 0, 'f', 3)
              << Qt::endl;
    });
    QObject::connect(runner, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    runner->start();
    QCoreApplication::exec();
    runner->wait();
    delete runner;

    out() << QStringLiteral("Peak resident memory, %1 MiB download, slow device at %2 MB/s")
                     .arg(memorySize >> 20)
                     .arg(slowRate / 1e6, 0, 'f', 0)
          << Qt::endl;
    // Each case runs in a child of its own, so each peak belongs to one download alone.
    for (const QString &which : { QStringLiteral("service-slow"), QStringLiteral("service-file"),
                 QStringLiteral("plain-slow"), QStringLiteral("plain-file") }) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--memory"), which, memory.toString(), QString::number(slowRate) });
        child.waitForFinished(-1);
        // Field 0 is the baseline and field 1 the peak; a child that printed nothing gives 0 for
        // both.
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        out() << QStringLiteral("  %1: peak %2 MB (before the download %3 MB)%4")
                         .arg(which, -14)
                         .arg(figures.value(1).toLongLong() / 1024.0, 0, 'f', 1)
                         .arg(figures.value(0).toLongLong() / 1024.0, 0, 'f', 1)
                         .arg(child.exitCode() == 0 ? QString() : QStringLiteral(" FAILED"))
              << Qt::endl;
    }

    // Closing the server's standard input is what makes serve() quit.
    server.closeWriteChannel();
    server.waitForFinished(10000);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child modes are picked by the first argument before the option parser, since their
    // arguments are positional.
    if (args.value(1) == QLatin1String("--serve"))
        return serve(args.value(2).toLongLong(), args.value(3).toLongLong());
    if (args.value(1) == QLatin1String("--memory"))
        return measureMemory(args.value(2), QUrl(args.value(3)), args.value(4).toDouble());

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("n"), "7");
    const QCommandLineOption size(
            QStringLiteral("size"), QStringLiteral("Body for speed, MiB."), QStringLiteral("n"), "200");
    const QCommandLineOption memorySize(
            QStringLiteral("memory-size"), QStringLiteral("Body for memory, MiB."), QStringLiteral("n"), "1024");
    const QCommandLineOption slowRate(
            QStringLiteral("slow-rate"), QStringLiteral("Slow device, MB/s."), QStringLiteral("n"), "20");
    parser.addOptions({ rounds, size, memorySize, slowRate });
    parser.process(app);
    // Sizes are given in MiB and shifted by 20 to bytes (200 becomes 209715200); the rate is given
    // in MB/s and becomes bytes a second.
    return compare(parser.value(rounds).toInt(), parser.value(size).toLongLong() << 20,
            parser.value(memorySize).toLongLong() << 20, parser.value(slowRate).toDouble() * 1e6);
}
