#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QProcess;

namespace nm {

class Deserializer;
class IoConnection;
class OutputDrain;
class Serializer;
class UnixDomainSocketClient;

// The host's message handler: the receive loop hands it every page message in "jSeq" order, on the
// main thread. "launch" and "launchDetached" start kavlo2, value messages (a numeric "op") go to the
// launched application, anything else is echoed.
class VeltoNmTransport : public QObject
{
    Q_OBJECT

public:
    VeltoNmTransport();
    ~VeltoNmTransport() override;

    void onMessage(const QJsonObject &message);
    void onMsgLaunch(const QJsonObject &message);
    void onMsgLaunchDetached(const QJsonObject &message);
    void onMsgData(const QJsonObject &message);

    // Connects to the application of a reconnect token, or starts kavlo2 with a new token and connects to the
    // application it launches; the page learns the outcome from the reply.
    void launch(const QStringList &uriList, const QString &reconnectToken, int protocolMin, int protocolMax);
    // Starts kavlo2 for the URIs with the token and waits for the application's ready byte (or kavlo2's end).
    // Null when kavlo2 is not installed.
    QProcess *runServer(const QStringList &uriList, const QString &token, const QStringList &extra);
    // Runs kavlo2 for the URIs to its end and replies with its exit code.
    void launchDetached(const QStringList &uriList, bool quiet, const QStringList &extra);
    // The installed kavlo2 executable from the installation record, or empty.
    static QString getKavlo2Path();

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

private:
    // Collects the kavlo2 processes that have ended since the last look.
    void reapFinished();
    // Writes one checked value message to the application and flushes it.
    void writeValue(int code, const QJsonObject &message);
    // Whether the current connection's reader thread still forwards the application's values.
    bool readerRunning() const;

    // Keeps what a launch made: nothing is destroyed while the host lives, earlier connections included,
    // whose reader threads go on.
    template <typename T> T *keep(std::vector<std::unique_ptr<T>> &store, std::unique_ptr<T> object);

    // The current connection's token: made by the last fresh start, empty after a reconnect. Never sent.
    QString token;
    UnixDomainSocketClient *client = nullptr;
    IoConnection *connection = nullptr;
    // Null until a launch has connected: "not launched".
    Serializer *serializer = nullptr;
    // The current connection's reader thread, null when none was started.
    Deserializer *reader = nullptr;
    // The application no longer takes values on the current connection: later page values are dropped.
    bool writerClosed = false;

    std::vector<std::unique_ptr<UnixDomainSocketClient>> clients;
    std::vector<std::unique_ptr<IoConnection>> connections;
    std::vector<std::unique_ptr<Serializer>> serializers;
    std::vector<std::unique_ptr<Deserializer>> deserializers;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<std::unique_ptr<OutputDrain>> drains;
};

// The one transport of the process, made on first use and kept until the process ends.
VeltoNmTransport &transport();

} // namespace nm
