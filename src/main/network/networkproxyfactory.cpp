#include "network/networkproxyfactory.h"

#include "descriptor/crypto/tlstrust.h"
#include "network/downloadmanager.h"
#include "network/pacengine.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <memory>

namespace {
// One "PROXY host:port" entry; a bracketed IPv6 address keeps its colons.
QNetworkProxy proxyFromPacWord(const QString &word, const NetworkManager::NetworkSettings &settings)
{
    QString host;
    QString portText;
    if (word.startsWith(QLatin1Char('['))) {
        const qsizetype close = word.indexOf(QLatin1Char(']'));
        host = word.mid(1, close < 0 ? -1 : close - 1);
        if (close >= 0 && word.mid(close + 1).startsWith(QLatin1Char(':')))
            portText = word.mid(close + 2).section(QLatin1Char(':'), 0, 0);
    } else {
        const QStringList parts = word.split(QLatin1Char(':'));
        host = parts.at(0);
        if (parts.size() > 1)
            portText = parts.at(1);
    }
    bool ok = false;
    quint16 port = portText.toUShort(&ok, 10);
    if (!ok)
        port = 0;
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, settings.username, settings.password);
}
} // namespace

NetworkProxyFactory::NetworkProxyFactory(NetworkManager::NetworkSettings settings)
    : m_noProxy{ QNetworkProxy(QNetworkProxy::NoProxy) }, m_settings(std::move(settings))
{
    switch (m_settings.type) {
    case NetworkManager::DIRECT: m_proxies = m_noProxy; break;
    case NetworkManager::MANUAL: {
        m_proxies = { QNetworkProxy(QNetworkProxy::HttpProxy, m_settings.server, m_settings.port, m_settings.username,
                m_settings.password) };
        static const QRegularExpression separators(QStringLiteral("[\\s;]"));
        m_bypass = m_settings.bypass.split(separators, Qt::SkipEmptyParts);
        break;
    }
    case NetworkManager::PAC:
        m_proxies = m_noProxy;
        pacInit();
        break;
    default: break;
    }
}

NetworkProxyFactory::~NetworkProxyFactory() = default;

QList<QNetworkProxy> NetworkProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    switch (m_settings.type) {
    case NetworkManager::PAC: return pacQuery(query);
    case NetworkManager::MANUAL: return m_bypass.contains(query.peerHostName()) ? m_noProxy : m_proxies;
    case NetworkManager::DIRECT: return m_noProxy;
    default: {
        QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
        for (QNetworkProxy &proxy : proxies) {
            proxy.setUser(m_settings.username);
            proxy.setPassword(m_settings.password);
        }
        return proxies;
    }
    }
}

void NetworkProxyFactory::pacInit()
{
    const QString pacUrl = m_settings.pacUrl.trimmed();
    if (pacUrl.isEmpty())
        return;

    // The script is fetched directly: asking a factory here would ask for the script's own answer.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager.setTransferTimeout(DownloadManager::idleTimeout());
    QNetworkRequest request{ QUrl(pacUrl) };
    TlsTrust::prepare(request);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    // A bounded wait: the download service's idle time-out ends a script that stops arriving, and a cancelled
    // apply ends it at once (the factory is dropped then).
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(
                NetworkManager::instance(), &NetworkManager::applyCancelled, reply.get(), &QNetworkReply::abort);
        loop.exec();
    }

    // Whatever arrived is the script, even after an error; what does not parse means direct connections.
    if (reply->isOpen())
        m_pacScript = reply->readAll();
    m_pacGeneration = PacEngine::instance().load(m_pacScript);
}

QList<QNetworkProxy> NetworkProxyFactory::pacQuery(const QNetworkProxyQuery &query)
{
    if (!isPacReady())
        return m_noProxy;

    // The script comes from a server: it sees the URL without its user name and password.
    const QByteArray url = query.url().toString(QUrl::RemoveUserInfo).toLocal8Bit();
    const QByteArray host = query.peerHostName().toLocal8Bit();
    const QString answer = QString::fromUtf8(PacEngine::instance().findProxy(m_pacGeneration, m_pacScript, url, host));

    static const QRegularExpression blank(QStringLiteral("\\s"));
    QList<QNetworkProxy> proxies;
    for (const QString &entry : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = entry.split(blank, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words.at(0) == QLatin1String("DIRECT"))
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
        else if (words.at(0) == QLatin1String("PROXY") && words.size() > 1)
            proxies.append(proxyFromPacWord(words.at(1), m_settings));
    }
    // Qt goes direct for an empty list too, but warns about it on every request.
    return proxies.isEmpty() ? m_noProxy : proxies;
}
