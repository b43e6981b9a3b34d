#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace kavlo::test {

// The far end of velto2Nm in host mode: listens on a rendezvous socket, starts the real velto2Nm
// against it (HOME and TMPDIR in a temporary folder of its own) and speaks native-messaging frames.
// Every wait is bounded.
class NmTestPeer
{
public:
    NmTestPeer();
    ~NmTestPeer();
    NmTestPeer(const NmTestPeer &) = delete;
    NmTestPeer &operator=(const NmTestPeer &) = delete;

    static QString programPath();

    // The temporary folder that is the child's HOME and TMPDIR.
    QString home() const { return m_dir.path(); }
    // Its configuration and log folders.
    QString configDir() const;
    QString logDir() const;

    // Listens on `folder`/`name` (created when missing); binds by the name alone, so long folders work.
    bool listen(const QString &folder, const QString &name);
    bool listen() { return listen(home(), QStringLiteral("peer.sock")); }
    QString socketPath() const { return m_socketPath; }

    // An environment variable of the child in place of the default (HOME and TMPDIR included).
    void setEnvironmentValue(const QString &name, const QString &value) { m_environment.insert(name, value); }

    // Starts velto2Nm with these arguments; "%SOCKET%" in an argument stands for the socket path.
    // With `prefix`, the program is started through it (for example setpriv and its options).
    void start(const QStringList &arguments, const QStringList &prefix = {});
    // Starts velto2Nm with --unix and the socket path, and accepts its connection.
    bool startAndAccept();
    bool accept(int timeoutMs = 10000);

    // Raw bytes, or one frame of `text` with its native-order length.
    bool send(const QByteArray &bytes);
    bool sendFrame(const QByteArray &text);
    bool sendJson(const QJsonObject &message);
    static QByteArray frame(const QByteArray &text);
    static QByteArray jsonText(const QJsonObject &message);
    void shutdownWrite();
    void shutdownRead();

    // The next frame's text; nothing when the channel ends first or the wait runs out.
    std::optional<QByteArray> readFrame(int timeoutMs = 10000);
    std::optional<QJsonObject> readJson(int timeoutMs = 10000);
    // Every frame until the host closes the channel.
    QList<QJsonObject> readUntilClosed(int timeoutMs = 20000);

    // Waits for the child's end; false when it does not end in time (it is killed then).
    bool waitForEnd(int timeoutMs = 20000);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    qint64 processId() const { return m_pid; }
    // Standard error and output of the child, once it has ended.
    QString standardError() const { return m_stderr; }
    QByteArray standardOutput() const { return m_stdout; }
    // Lines of standard error with this level letter ("C", "W", ...).
    QStringList errorLines(const QString &letter) const;

private:
    bool readExactly(char *data, qsizetype size, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_socketPath;
    int m_listenFd = -1;
    int m_fd = -1;
    QProcess m_process;
    QProcessEnvironment m_environment;
    qint64 m_pid = 0;
    QString m_stderr;
    QByteArray m_stdout;
};

} // namespace kavlo::test
