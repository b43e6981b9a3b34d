#pragma once

#include "network/credentialsprovider.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kavlo::test {

// Answers credential requests from a table instead of asking a user, and counts them. A key
// without an entry is refused (the authenticator stays untouched). Lives on the GUI thread.
class FakeCredentialsProvider : public CredentialsProvider
{
    Q_OBJECT

public:
    struct Answer
    {
        QString user;
        QString password;
    };

    using CredentialsProvider::CredentialsProvider;

    // Server requests are keyed by the reply URL's host, proxy requests by "host:port".
    QMap<QString, Answer> serverAnswers;
    QMap<QString, Answer> proxyAnswers;

    int serverCalls = 0;
    int proxyCalls = 0;
    QStringList realms; // in the order asked
    QStringList hosts; // key of each request, in the order asked

public Q_SLOTS:
    void onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator) override;
    void onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator) override;
};

} // namespace kavlo::test
