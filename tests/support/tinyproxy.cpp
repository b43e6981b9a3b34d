/*
 * Runs tinyproxy as a child process on a loopback port. start() picks a port, writes a
 * configuration into the object's temporary folder and polls until the proxy accepts connections,
 * retrying on failure. stop() ends the process and keeps its merged output in m_log, which log()
 * extends.
 */
#include "tinyproxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kavlo::test {

namespace {
// Binds port 0 so the system chooses one, then closes the probe on return, leaving that port free
// but unreserved; 0 means listening failed.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

TinyProxy::~TinyProxy()
{
    stop();
}

bool TinyProxy::start(const QString &user, const QString &password)
{
    // The port is chosen before tinyproxy binds it; another process may take it first, so try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(user, password))
            return true;
        // Stopping between attempts ends a proxy that started but never became ready, and adds its
        // output to the log.
        stop();
    }
    return false;
}

bool TinyProxy::startOnce(const QString &user, const QString &password)
{
    if (!m_dir.isValid())
        return false;
    m_port = freeLoopbackPort();
    if (m_port == 0)
        return false;

    const QString confPath = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile conf(confPath);
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "Listen 127.0.0.1\n"
                      "Port "
            + QByteArray::number(m_port)
            + "\n"
              "Timeout 600\n"
              "MaxClients 100\n"
              "LogLevel Connect\n"
              "Allow 127.0.0.1\n";
    if (!user.isEmpty())
        text += "BasicAuth " + user.toUtf8() + ' ' + password.toUtf8() + '\n';
    if (conf.write(text) != text.size() || !conf.flush())
        return false;
    conf.close();

    // Merged channels let readAll() collect stderr as well, so log() sees everything the proxy
    // prints.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("tinyproxy"), { QStringLiteral("-d"), QStringLiteral("-c"), confPath });
    if (!m_process.waitForStarted(30000))
        return false;

    // Ready once it accepts a connection; a generous bound, since the machine may be busy.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // A proxy that has exited, for instance because the port was taken, ends this attempt at
        // once instead of waiting out the deadline.
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        // The test may have installed a proxy factory; the probe must not go through it.
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(1000))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void TinyProxy::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    m_log += QString::fromLocal8Bit(m_process.readAll());
}

QString TinyProxy::log()
{
    if (m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(0);
    m_log += QString::fromLocal8Bit(m_process.readAll());
    return m_log;
}

} // namespace kavlo::test
