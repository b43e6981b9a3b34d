#pragma once

#include "network/networkmanager.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QStringList>

// The application proxy factory built from one set of network settings. It never changes after
// construction; Qt owns the installed one and may query it from any thread.
class NetworkProxyFactory : public QNetworkProxyFactory
{
public:
    // For PAC this fetches (without a proxy) and parses the script before returning.
    explicit NetworkProxyFactory(NetworkManager::NetworkSettings settings);
    ~NetworkProxyFactory() override;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // True when this factory's PAC script parsed.
    bool isPacReady() const { return m_pacGeneration != 0; }

private:
    void pacInit();
    QList<QNetworkProxy> pacQuery(const QNetworkProxyQuery &query);

    QList<QNetworkProxy> m_proxies;
    QList<QNetworkProxy> m_noProxy;
    NetworkManager::NetworkSettings m_settings;
    QStringList m_bypass;
    QByteArray m_pacScript;
    // The script's generation in PacEngine; 0 when there is no script or it did not parse.
    quint64 m_pacGeneration = 0;
};
