/*
 * Holds the process's network settings and turns each applied set into Qt's application proxy
 * factory. Until the first set is applied, Qt follows the system proxy configuration.
 */
#include "networkmanager.h"

#include "networkproxyfactory.h"

#include <QNetworkProxyFactory>

NetworkManager::NetworkManager(QObject *parent) : QObject(parent)
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

NetworkManager *NetworkManager::instance()
{
    static NetworkManager *manager = new NetworkManager(nullptr);
    return manager;
}

NetworkManager::NetworkSettings NetworkManager::getSettings() const
{
    return m_settings;
}

void NetworkManager::applySettings(NetworkSettings settings)
{
    // Copied here before the settings are moved into the factory.
    m_settings = settings;
    // Qt takes the new factory and deletes the one it replaces.
    QNetworkProxyFactory::setApplicationProxyFactory(new NetworkProxyFactory(std::move(settings)));
}
