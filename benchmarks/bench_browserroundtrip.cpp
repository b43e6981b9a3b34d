// Round trips of small values from a page in headless Chromium (the road test's extension) and back, in one
// run over two roads:
//   echo host  the minimal native host that echoes each frame directly (helper_echohost), the floor;
//   relay      the host that `kavlo2 --register` registers: the redirector, the opener (gio), kavlo2Outer,
//              velto2Nm in host mode, the value stream to a test application (helper_nmapplication, echoing
//              each value) and back. The page's "launch" reconnects to the application through its token, so no
//              kavlo2 and no installation stand in the timed part, which is the same relay either way.
// Each round sends `count` integer values one after another, each waiting for its answer; the figures are the
// median and best per round trip, and the ratio of the medians.
//
//   bench_browserroundtrip [--rounds N] [--count N]
#include "browsersession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kavlo2 = QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");

struct Figures
{
    double median = 0;
    double best = 0;
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact).left(2000));
}

// Warms up, then times `rounds` rounds of `count` round trips of `message` on the connected port; the message's
// "jSeq" counts on from its value.
bool measure(BrowserSession &session, QJsonObject message, int rounds, int count, Figures *figures)
{
    const auto runRounds = [&](int trips) {
        QJsonObject args{ { QStringLiteral("message"), message },
            { QStringLiteral("counters"), QJsonArray{ QStringLiteral("jSeq") } }, { QStringLiteral("count"), trips } };
        const QJsonObject result = session.run(QStringLiteral("rounds"), args, 120000);
        message.insert(QStringLiteral("jSeq"), message.value(QStringLiteral("jSeq")).toInteger() + trips);
        if (!result.contains(QStringLiteral("elapsedMs")))
            std::fprintf(stderr, "round failed: %s\n", qPrintable(compact(result)));
        return result.value(QStringLiteral("elapsedMs")).toDouble(-1);
    };
    if (runRounds(100) < 0)
        return false;
    std::vector<double> perTrip;
    for (int i = 0; i < rounds; ++i) {
        const double elapsedMs = runRounds(count);
        if (elapsedMs < 0)
            return false;
        perTrip.push_back(elapsedMs * 1000.0 / count);
    }
    std::sort(perTrip.begin(), perTrip.end());
    figures->median = perTrip[perTrip.size() / 2];
    figures->best = perTrip.front();
    return true;
}

bool connected(BrowserSession &session)
{
    return session.run(QStringLiteral("connect"), { { QStringLiteral("host"), BrowserSession::hostName() } })
            .value(QStringLiteral("connected"))
            .toBool();
}

bool measureEcho(BrowserSession &session, int rounds, int count, Figures *figures)
{
    if (!session.writeHostManifest(QStringLiteral(KAVLO_TEST_HELPERS_DIR "/helper_echohost")) || !connected(session))
        return false;
    const QJsonObject small{ { QStringLiteral("op"), 2 }, { QStringLiteral("value"), 1 },
        { QStringLiteral("jSeq"), 1 } };
    const bool measured = measure(session, small, rounds, count, figures);
    session.run(QStringLiteral("disconnect"));
    // kavlo2 --register links its own manifest in this place.
    QFile::remove(session.hostManifestPath());
    return measured;
}

bool measureRelay(BrowserSession &session, int rounds, int count, Figures *figures)
{
    QProcess registration;
    registration.setProcessEnvironment(session.environment());
    registration.start(kavlo2, { QStringLiteral("--register") });
    if (!registration.waitForFinished(30000) || registration.exitCode() != 0) {
        std::fprintf(stderr, "kavlo2 --register failed\n");
        return false;
    }
    // The application, started as kavlo2 would start it, listens on its token's socket once it has written its
    // ready byte. The session's chain ends it with everything else.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess application;
    application.setProcessEnvironment(session.environment());
    application.start(QStringLiteral(KAVLO_TEST_HELPERS_DIR "/helper_nmapplication"),
            { QStringLiteral("echo"), QStringLiteral("--velto2-token"), token });
    if (!application.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the test application did not get ready\n");
        return false;
    }
    if (!connected(session))
        return false;
    const QJsonObject launch{ { QStringLiteral("jSeq"), 0 }, { QStringLiteral("op"), QStringLiteral("launch") },
        { QStringLiteral("args"),
                QJsonObject{ { QStringLiteral("uriList"),
                                     QJsonArray{ QStringLiteral("orvena-kavlo2:sk.orvena.app.bench") } },
                        { QStringLiteral("reconnectToken"), token } } },
        { QStringLiteral("protocolMin"), 1 }, { QStringLiteral("protocolMax"), 1 } };
    session.run(QStringLiteral("send"), { { QStringLiteral("message"), launch } });
    const QJsonObject reply = session.run(QStringLiteral("expect"), { { QStringLiteral("count"), 1 } }, 60000);
    const QJsonObject launched = reply.value(QStringLiteral("received")).toArray().first().toObject();
    if (launched.value(QStringLiteral("code")).toString() != QLatin1String("VL0")) {
        std::fprintf(stderr, "launch failed: %s\n", qPrintable(compact(reply)));
        return false;
    }
    const QJsonObject small{ { QStringLiteral("op"), 2 }, { QStringLiteral("value"), 1 },
        { QStringLiteral("jSeq"), 1 } };
    const bool measured = measure(session, small, rounds, count, figures);
    // The host's input ends, and the application's connection with it: the application goes by itself.
    session.run(QStringLiteral("disconnect"));
    if (!application.waitForFinished(10000))
        std::fprintf(stderr, "the test application did not end after the page let go\n");
    return measured;
}

} // namespace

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
    if (!session.isValid() || !session.start(chromium, 30000)) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorString()));
        return 1;
    }
    Figures echo;
    Figures relay;
    const bool measured = measureEcho(session, rounds, count, &echo) && measureRelay(session, rounds, count, &relay);
    const QStringList survivors = session.finish();
    if (!measured)
        return 1;
    std::printf("%d rounds of %d round trips of a small value, per round trip:\n", rounds, count);
    std::printf("  echo host: median %.1f us, best %.1f us\n", echo.median, echo.best);
    std::printf("  relay:     median %.1f us, best %.1f us\n", relay.median, relay.best);
    std::printf("  relay / echo host (medians): %.2f\n", relay.median / echo.median);
    if (!survivors.isEmpty()) {
        std::fprintf(stderr, "still running: %s\n", qPrintable(survivors.join(QStringLiteral(", "))));
        return 1;
    }
    return 0;
}
