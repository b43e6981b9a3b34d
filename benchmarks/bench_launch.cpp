// A warm launch: the product (with one dependency) is installed and its descriptors are answered 304 by the
// loopback server. Measured from LaunchController::launch, through the offer answered at once with Run, to the
// first byte the application writes; beside it the same installed program started directly with QProcess,
// also up to its first byte, in the same run. Both children write to a pipe that stands in for our standard
// output, which a launched application shares with the launcher.
#include "descriptor/xml/xmldocument.h"
#include "install/installationmanager.h"
#include "launch/launchcontroller.h"
#include "launch/vexolauncher.h"
#include "network/vexomanager.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

namespace {

const QString appId = QStringLiteral("sk.orvena.app");
const QString libId = QStringLiteral("sk.orvena.lib");

// Our standard output goes into a pipe while it lives; waitForByte() waits for the first byte and drains it.
class OutputPipe
{
public:
    OutputPipe()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::pipe(m_fds) != 0 || ::dup2(m_fds[1], STDOUT_FILENO) < 0)
            qFatal("pipe");
        ::close(m_fds[1]);
    }
    ~OutputPipe()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        ::close(m_fds[0]);
    }
    int readEnd() const { return m_fds[0]; }
    void drain()
    {
        char buffer[256];
        (void)::read(m_fds[0], buffer, sizeof buffer);
    }

private:
    int m_saved = -1;
    int m_fds[2] = { -1, -1 };
};

// Runs the event loop until the pipe has a byte to read.
void waitForByte(OutputPipe &pipe)
{
    QSocketNotifier notifier(pipe.readEnd(), QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    pipe.drain();
}

struct Fixture
{
    QTemporaryDir dir;
    kavlo::test::TestHttpServer server;
    kavlo::test::ProductFixture products{ &server, dir.path() };
    QUrl url;

    Fixture()
    {
        using kavlo::test::ProductFixture;
        url = products.serve(QStringLiteral("app.xml"),
                { appId, QStringLiteral("1.0"), ProductFixture::action(QStringLiteral("run"), appId),
                        { QStringLiteral("lib.xml") } });
        products.serve(QStringLiteral("lib.xml"),
                { libId, QStringLiteral("1.0"), ProductFixture::action(QStringLiteral("run"), libId), {} });
        VexoLauncher resolver(url, [](bool, QString, int) {});
        bool installed = false;
        kavlo::test::runOnWorkerThread([&] {
            resolver.prepare();
            installed = resolver.install().isSuccess();
        });
        if (!installed)
            qFatal("installation failed");
        VexoManager::instance()->clearCache();
        InstallationManager::instance()->clearCache();
        qputenv("KAVLO_TESTAPP_STDOUT", "r");
    }

    QString program() const
    {
        return InstallationManager::instance()->dirProductByIdAndVersion(appId, QVersionNumber(1, 0))
                + QStringLiteral("/bin/app");
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void warmLaunch(benchmark::State &state)
{
    Fixture &f = fixture();
    // Where the time goes: resolving up to the offer, then the answer up to the first byte.
    qint64 offerNs = 0;
    qint64 total = 0;
    for (auto _ : state) {
        OutputPipe pipe;
        QElapsedTimer timer;
        timer.start();
        auto controller = std::make_unique<LaunchController>();
        bool ended = false;
        QObject::connect(controller.get(), &LaunchController::confirmationRequired, controller.get(),
                [&](const QList<LaunchController::LaunchInfo> &infos) {
                    offerNs += timer.nsecsElapsed();
                    controller->confirm(infos.value(0), LaunchController::ConfirmationResponse::Run,
                            LaunchController::AutoConfirmation::Ask);
                });
        QObject::connect(controller.get(), &LaunchController::finished, controller.get(), [&](KavloExitCode code) {
            ended = true;
            if (code != KavloExitCode::Success)
                state.SkipWithError("launch failed");
        });
        controller->launch({ f.url.toString() }, {});
        waitForByte(pipe);
        total += timer.nsecsElapsed();
        state.PauseTiming();
        if (!QTest::qWaitFor([&] { return ended; }, 30000))
            state.SkipWithError("the application did not end");
        controller.reset();
        state.ResumeTiming();
    }
    state.counters["toOfferMs"] = double(offerNs) / 1e6 / double(state.iterations());
    state.counters["offerToOutputMs"] = double(total - offerNs) / 1e6 / double(state.iterations());
}
BENCHMARK(warmLaunch)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void directStart(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString workingDir = QFileInfo(f.program()).absolutePath();
    for (auto _ : state) {
        OutputPipe pipe;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.setWorkingDirectory(workingDir);
        process.start(f.program(), {});
        waitForByte(pipe);
        state.PauseTiming();
        process.waitForFinished(30000);
        state.ResumeTiming();
    }
}
BENCHMARK(directStart)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    kavlo::test::prepareProcess();
    QApplication app(argc, argv);
    XmlDocument::init();
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
