#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kavlo::test {

// A real tinyproxy on 127.0.0.1, run in the foreground with a generated configuration, stopped when the
// object goes. The proxy adds a Via header to every request it forwards.
class TinyProxy
{
public:
    TinyProxy() = default;
    ~TinyProxy();
    TinyProxy(const TinyProxy &) = delete;
    TinyProxy &operator=(const TinyProxy &) = delete;

    // Starts on a free port and waits until it accepts connections. With a user name the proxy asks
    // for Basic authentication with these credentials.
    bool start(const QString &user = QString(), const QString &password = QString());
    void stop();

    quint16 port() const { return m_port; }
    // What the proxy has logged so far (one line per connection and request).
    QString log();

private:
    bool startOnce(const QString &user, const QString &password);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_log;
};

} // namespace kavlo::test
