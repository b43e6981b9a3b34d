/*
 * Each request increments its counter and appends its realm and key before the table lookup, so
 * refused requests are recorded too. Proxy requests are keyed "host:port", for example
 * "proxy:3128"; server requests are keyed by the reply URL's host. Only a key found in the
 * matching table sets user and password.
 */
#include "fakecredentialsprovider.h"

namespace kavlo::test {

void FakeCredentialsProvider::onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    ++proxyCalls;
    const QString key = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
    realms.append(authenticator->realm());
    hosts.append(key);
    const auto it = proxyAnswers.constFind(key);
    if (it == proxyAnswers.constEnd())
        return;
    authenticator->setUser(it->user);
    authenticator->setPassword(it->password);
}

void FakeCredentialsProvider::onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator)
{
    ++serverCalls;
    const QString key = reply->url().host();
    realms.append(authenticator->realm());
    hosts.append(key);
    const auto it = serverAnswers.constFind(key);
    if (it == serverAnswers.constEnd())
        return;
    authenticator->setUser(it->user);
    authenticator->setPassword(it->password);
}

} // namespace kavlo::test
