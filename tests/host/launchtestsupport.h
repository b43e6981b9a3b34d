#pragma once

#include "nmtestpeer.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <optional>

namespace kavlo::test {

// The stand-in for kavlo2 (tests/host/helper_fakekavlo2.cpp): its first URI says what it does.
inline QString fakeKavlo2Path()
{
    return QStringLiteral(KAVLO_TEST_HELPERS_DIR "/helper_fakekavlo2");
}

inline QString installationRecordPath(const NmTestPeer &peer)
{
    return peer.configDir() + QLatin1String("/installation.xml");
}

// An installation record as kavlo2 writes it, naming `program`.
inline bool writeInstallationRecord(const NmTestPeer &peer, const QString &program = fakeKavlo2Path())
{
    if (!QDir().mkpath(peer.configDir()))
        return false;
    QFile file(installationRecordPath(peer));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString text = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Installation xmlns=\"http://orvena.sk/ep/products/kavlo/configuration/installation/v1.0\">\n"
            "    <Version>2.0.0.4</Version>\n    <Path>%1</Path>\n</Installation>\n")
                                 .arg(program.toHtmlEscaped());
    return file.write(text.toUtf8()) > 0;
}

// Every start of the fake kavlo2 under this peer's HOME, each as its argument list.
inline QList<QStringList> kavlo2Runs(const NmTestPeer &peer)
{
    QList<QStringList> runs;
    QFile file(peer.home() + QLatin1String("/kavlo2-runs.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        for (const QJsonValue &argument : QJsonDocument::fromJson(line).array())
            arguments << argument.toString();
        runs << arguments;
    }
    return runs;
}

// The values the test application received (tests/host/helper_nmapplication.cpp), once `count` lines are
// there or the wait runs out.
inline QStringList applicationRecord(const NmTestPeer &peer, qsizetype count, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QStringList lines;
    do {
        QFile file(peer.home() + QLatin1String("/application.txt"));
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() >= count)
            break;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return lines;
}

// Ends the host, if it still runs, and waits until every application that the stand-in started has ended, so
// that nothing writes into the peer's folder while it is removed. Declare it right after its peer.
class ApplicationsEnd
{
public:
    explicit ApplicationsEnd(NmTestPeer &peer) : peer(peer) { }
    ~ApplicationsEnd()
    {
        peer.shutdownWrite();
        peer.waitForEnd();
        qsizetype started = 0;
        for (const QStringList &run : kavlo2Runs(peer))
            started += run.filter(QRegularExpression(QStringLiteral("^test:app:"))).size();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QFile ended(peer.home() + QLatin1String("/kavlo2-ended.txt"));
            if (ended.open(QIODevice::ReadOnly) && ended.readAll().count('\n') >= started)
                return;
            if (started == 0)
                return;
            QThread::msleep(20);
        }
    }
    ApplicationsEnd(const ApplicationsEnd &) = delete;
    ApplicationsEnd &operator=(const ApplicationsEnd &) = delete;

private:
    NmTestPeer &peer;
};

inline QJsonObject launchRequest(qint64 jSeq, const QJsonValue &uriList, const QJsonObject &extra = {})
{
    QJsonObject request{ { "op", "launch" }, { "jSeq", jSeq } };
    QJsonObject args;
    if (!uriList.isUndefined())
        args.insert(QStringLiteral("uriList"), uriList);
    request.insert(QStringLiteral("args"), args);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        request.insert(it.key(), it.value());
    return request;
}

inline QJsonObject launchDetachedRequest(qint64 jSeq, const QJsonValue &uriList, const QJsonObject &extra = {})
{
    QJsonObject request = launchRequest(jSeq, uriList, extra);
    request.insert(QStringLiteral("op"), QStringLiteral("launchDetached"));
    return request;
}

// The next message that is no log line; the log lines met on the way are added to `logs`.
inline std::optional<QJsonObject> readReply(NmTestPeer &peer, QStringList *logs = nullptr, int timeoutMs = 20000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const std::optional<QJsonObject> message = peer.readJson(int(deadline.remainingTime()));
        if (!message || message->value(QLatin1String("op")) != QLatin1String("log"))
            return message;
        if (logs)
            *logs << message->value(QLatin1String("msg")).toString();
    }
}

inline QJsonObject launchReply(const QString &code, const QString &msg, int protocolVersion = 0)
{
    return QJsonObject{ { "op", "launch" }, { "code", code }, { "msg", msg }, { "token", "" },
        { "protocolVersion", protocolVersion } };
}

inline QJsonObject launchDetachedReply(const QString &code, const QString &msg)
{
    return QJsonObject{ { "op", "launchDetached" }, { "code", code }, { "msg", msg } };
}

inline QJsonObject withoutSequence(QJsonObject message)
{
    message.remove(QStringLiteral("jSeq"));
    return message;
}

inline bool isLaunchToken(const QString &text)
{
    static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

// A peer with the stand-in installed, started and connected.
inline bool startWithKavlo2(NmTestPeer &peer)
{
    return writeInstallationRecord(peer) && peer.listen() && peer.startAndAccept();
}

// Launches the test application in `mode` with protocol range 1..1; the handshake reply.
inline std::optional<QJsonObject> launchApplication(NmTestPeer &peer, const QString &mode, qint64 jSeq = 0)
{
    if (!peer.sendJson(launchRequest(jSeq, QJsonArray{ QStringLiteral("test:app:") + mode },
                { { "protocolMin", 1 }, { "protocolMax", 1 } })))
        return std::nullopt;
    return readReply(peer);
}

} // namespace kavlo::test
