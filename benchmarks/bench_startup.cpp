// Start-up of the launcher as a user meets it, run by hand from an optimised build:
// - `kavlo2 --version` beside a bare QApplication program that builds its application object and exits, both on
//   the offscreen platform; goal: at most 2 times.
// - a warm launch of the installed demo product from the command line (descriptor answered 304 by the loopback
//   HTTPS server, choice remembered, offscreen platform) beside starting the installed demo application
//   directly.
// Each figure is wall-clock time per run. On a shared machine interleave the runs:
//   bench_startup --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// KAVLO_BENCH_BASELINE=<path of another kavlo2> adds the same warm launch by that program (an older build, say) on
// the same installation and server, so that both are measured in one run.
#include "descriptor/xml/xmldocument.h"
#include "launch/launchcontroller.h"
#include "productfixture.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kavlo::test;

namespace {

const QString Kavlo2 = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
const QString BareApplication = QStringLiteral(KAVLO_BARE_APPLICATION);
const QString DemoId = QStringLiteral("sk.orvena.demo");

QTemporaryDir *g_home = nullptr;
std::unique_ptr<TestHttpServer> g_server;
QUrl g_demoUrl;
QString g_demoProgram;

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), g_home->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void run(benchmark::State &state, const QString &program, const QStringList &arguments, int expectedExit = 0)
{
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
                || process.exitCode() != expectedExit) {
            state.SkipWithError(qPrintable(
                    QStringLiteral("%1 failed: %2")
                            .arg(program, QString::fromLocal8Bit(process.readAllStandardError().right(2000)))));
            return;
        }
    }
}

void BM_Kavlo2Version(benchmark::State &state)
{
    run(state, Kavlo2, { QStringLiteral("--version") });
}
BENCHMARK(BM_Kavlo2Version)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareQApplication(benchmark::State &state)
{
    run(state, BareApplication, {});
}
BENCHMARK(BM_BareQApplication)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_WarmLaunchOfTheDemo(benchmark::State &state)
{
    run(state, Kavlo2, { g_demoUrl.toString(), QStringLiteral("--"), QStringLiteral("bench") });
}
BENCHMARK(BM_WarmLaunchOfTheDemo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void warmLaunchByBaseline(benchmark::State &state)
{
    run(state, qEnvironmentVariable("KAVLO_BENCH_BASELINE"),
            { g_demoUrl.toString(), QStringLiteral("--"), QStringLiteral("bench") });
}

void BM_DemoApplicationDirectly(benchmark::State &state)
{
    run(state, g_demoProgram, { QStringLiteral("--start"), QStringLiteral("bench") });
}
BENCHMARK(BM_DemoApplicationDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Installs the demo product into the benchmark's HOME through the launch controller, remembering "run".
bool installDemo()
{
    LaunchController controller;
    QSignalSpy offer(&controller, &LaunchController::confirmationRequired);
    QSignalSpy finished(&controller, &LaunchController::finished);
    controller.launch({ g_demoUrl.toString() }, {});
    if (!offer.wait(60000))
        return false;
    const auto infos = offer.first().first().value<QList<LaunchController::LaunchInfo>>();
    if (infos.isEmpty())
        return false;
    controller.confirm(infos.first(), LaunchController::ConfirmationResponse::InstallAndRun,
            LaunchController::AutoConfirmation::Run);
    if (!finished.wait(60000))
        return false;
    const QStringList versions = QDir(g_home->filePath(QStringLiteral(".orvena/kavlo2/products/") + DemoId))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (versions.size() != 1)
        return false;
    g_demoProgram
            = g_home->filePath(QStringLiteral(".orvena/kavlo2/products/%1/%2/bin/app").arg(DemoId, versions.first()));
    return QFileInfo(g_demoProgram).isExecutable();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    g_home = &home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    XmlDocument::init();
    LaunchController::registerMetaTypes();
    TestHttpServer::trustTestRoot();
    g_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
    QTemporaryDir work;
    ProductFixture fixture(g_server.get(), work.path());
    ProductFixture::Product demo;
    demo.id = DemoId;
    demo.version = QStringLiteral("1.0.0");
    demo.program = helperPath(QStringLiteral("helper_demoapp"));
    demo.actions = ProductFixture::action(
            QStringLiteral("run"), DemoId, QStringLiteral("<Argument>--start</Argument><ForwardArguments/>"));
    g_demoUrl = fixture.serve(QStringLiteral("demo.xml"), demo);
    if (!installDemo()) {
        std::fprintf(stderr, "bench_startup: installing the demo product failed\n");
        return 1;
    }
    if (!qEnvironmentVariableIsEmpty("KAVLO_BENCH_BASELINE")) {
        benchmark::RegisterBenchmark("BM_WarmLaunchOfTheDemoByBaseline", warmLaunchByBaseline)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(3.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    return 0;
}
