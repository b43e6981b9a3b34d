// Hot paths of the foundation: the platform filter runs for every descriptor element looked up,
// variable expansion for every launch argument, and the trace for every logged failure.
#include "foundation/platformutils.h"
#include "foundation/result.h"

#include <benchmark/benchmark.h>

static void filterList(benchmark::State &state)
{
    const QString filter = QStringLiteral("win-x86, win-x86_64, mac-amd64, Linux - x86_64");
    for (auto _ : state)
        benchmark::DoNotOptimize(PlatformUtils::isValidPlatform(filter));
}
BENCHMARK(filterList);

static void resolveVariables(benchmark::State &state)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("KV2_PATH"), QStringLiteral("/home/u/.orvena/kavlo2/products/p/1.0"));
    const QString text = QStringLiteral("-Dpath=${KV2_PATH}/lib -Dother=${MISSING} ${$}{literal}");
    for (auto _ : state)
        benchmark::DoNotOptimize(PlatformUtils::resolveVariables(text, env));
}
BENCHMARK(resolveVariables);

static void traceOfDeepChain(benchmark::State &state)
{
    Result<> r = failure(LOC, QStringLiteral("innermost"));
    for (int i = 0; i < state.range(0); ++i)
        r = failure(LOC, QStringLiteral("level %1").arg(i), r);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.trace());
}
BENCHMARK(traceOfDeepChain)->Arg(2)->Arg(101);

BENCHMARK_MAIN();
