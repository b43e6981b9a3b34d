#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace nm {

// The host's message handler: the receive loop hands it every page message in "jSeq" order, on the
// main thread. "launch" and "launchDetached" start kavlo2, value messages (a numeric "op") go to the
// launched application, anything else is echoed.
class VeltoNmTransport : public QObject
{
    Q_OBJECT

public:
    VeltoNmTransport() = default;

    void onMessage(const QJsonObject &message);
    void onMsgLaunch(const QJsonObject &message);
    void onMsgLaunchDetached(const QJsonObject &message);
    void onMsgData(const QJsonObject &message);

    // The "launch" reply: "op", "code", "msg", "token" (always empty) and "protocolVersion".
    static void sendLaunchResp(const QString &code, int protocolVersion, const QString &token);
    // The "launchDetached" reply: "op", "code" and "msg".
    static void sendLaunchDetachedResp(const QString &code);
    // English text of a response code ("VL..." of the host, "KV" and kavlo2's exit code).
    static QString getMessageFromCode(const QString &code);
    static QString getCodeFromExitCode(int exitCode);

public slots:
    // The application's connection has ended; runs on the value-stream reader thread.
    void onDeserializerFinished();
};

// The one transport of the process, made on first use and kept until the process ends.
VeltoNmTransport &transport();

} // namespace nm
