// Round trips of small values from a page in headless Chromium (the road test's extension) to a
// native-messaging host and back: here the minimal host that echoes each frame directly
// (helper_echohost), the floor every relay is measured against. Each round sends `count` messages
// one after another, each waiting for its answer; the figures are the median and best per round trip.
//
//   bench_browserroundtrip [--rounds N] [--count N]
#include "browsersession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption roundsOption(
            QStringLiteral("rounds"), QStringLiteral("Rounds"), QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Round trips per round"),
            QStringLiteral("N"), QStringLiteral("1000"));
    parser.addOptions({ roundsOption, countOption });
    parser.process(app);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int count = std::max(1, parser.value(countOption).toInt());

    const QString chromium = BrowserSession::findChromium();
    if (chromium.isEmpty()) {
        std::fprintf(stderr, "chromium is not installed\n");
        return 2;
    }
    BrowserSession session;
    if (!session.isValid() || !session.writeHostManifest(QStringLiteral(KAVLO_TEST_HELPERS_DIR "/helper_echohost"))
            || !session.start(chromium, 30000)) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorString()));
        return 1;
    }
    session.run(QStringLiteral("connect"), { { QStringLiteral("host"), BrowserSession::hostName() } });
    const QJsonObject small{ { QStringLiteral("op"), 2 }, { QStringLiteral("value"), 1 },
        { QStringLiteral("jSeq"), 1 } };
    const QJsonObject stepArgs{ { QStringLiteral("message"), small },
        { QStringLiteral("counters"), QJsonArray{ QStringLiteral("jSeq") } } };
    // Warm-up.
    QJsonObject warm = stepArgs;
    warm.insert(QStringLiteral("count"), 100);
    session.run(QStringLiteral("rounds"), warm, 60000);

    std::vector<double> perTrip;
    for (int i = 0; i < rounds; ++i) {
        QJsonObject args = stepArgs;
        args.insert(QStringLiteral("count"), count);
        const QJsonObject result = session.run(QStringLiteral("rounds"), args, 120000);
        if (!result.contains(QStringLiteral("elapsedMs"))) {
            std::fprintf(
                    stderr, "round failed: %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
            return 1;
        }
        perTrip.push_back(result.value(QStringLiteral("elapsedMs")).toDouble() * 1000.0 / count);
    }
    std::sort(perTrip.begin(), perTrip.end());
    std::printf("echo host: %d rounds of %d round trips: median %.1f us, best %.1f us per round trip\n", rounds, count,
            perTrip[perTrip.size() / 2], perTrip.front());
    const QStringList survivors = session.finish();
    if (!survivors.isEmpty()) {
        std::fprintf(stderr, "still running: %s\n", qPrintable(survivors.join(QStringLiteral(", "))));
        return 1;
    }
    return 0;
}
