// Round trips of one small value: page -> velto2Nm -> application -> velto2Nm -> page, against the same road
// through nmrelay, a C program that only copies bytes (its application echoes bytes, as nothing is
// translated). The page is the test peer in both; both send the same JSON frame and read one frame back.
#include "launchtestsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kavlo::test;

namespace {

QJsonObject value(qint64 jSeq)
{
    return QJsonObject{ { "op", 2 }, { "value", int(jSeq % 1000) }, { "jSeq", jSeq } };
}

// The timed part, the same for both paths: one small value out, the same value back.
void roundTrips(benchmark::State &state, NmTestPeer &peer)
{
    qint64 jSeq = 1;
    for (auto _ : state) {
        if (!peer.sendJson(value(jSeq))) {
            state.SkipWithError("send failed");
            return;
        }
        const std::optional<QJsonObject> back = peer.readJson();
        if (!back || back->value("value").toInt() != int(jSeq % 1000)) {
            state.SkipWithError("wrong value back");
            return;
        }
        ++jSeq;
    }
}

void BM_RoundTripVelto2Nm(benchmark::State &state)
{
    NmTestPeer peer;
    const ApplicationsEnd applicationsEnd(peer);
    if (!writeInstallationRecord(peer) || !peer.listen() || !peer.startAndAccept()
            || !peer.sendJson(
                    launchRequest(0, QJsonArray{ "test:app:echo" }, { { "protocolMin", 1 }, { "protocolMax", 1 } }))) {
        state.SkipWithError("velto2Nm did not start");
        return;
    }
    const std::optional<QJsonObject> handshake = readReply(peer);
    if (!handshake || handshake->value("code") != QLatin1String("VL0")) {
        state.SkipWithError("no application");
        return;
    }
    roundTrips(state, peer);
}
BENCHMARK(BM_RoundTripVelto2Nm)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_RoundTripCRelay(benchmark::State &state)
{
    NmTestPeer peer;
    if (!peer.listen()) {
        state.SkipWithError("no channel");
        return;
    }
    const QString applicationSocket = peer.home() + QLatin1String("/application.sock");
    QProcess application;
    application.start(helperPath(QStringLiteral("helper_unixpeer")), { applicationSocket, QStringLiteral("echo") });
    if (!application.waitForReadyRead(10000)) {
        state.SkipWithError("no application");
        return;
    }
    QProcess relay;
    relay.start(QStringLiteral(KAVLO_NM_RELAY), { peer.socketPath(), applicationSocket });
    if (!peer.accept()) {
        state.SkipWithError("relay did not connect");
        return;
    }
    roundTrips(state, peer);
    application.closeWriteChannel();
    relay.kill();
    relay.waitForFinished(5000);
    application.kill();
    application.waitForFinished(5000);
}
BENCHMARK(BM_RoundTripCRelay)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
