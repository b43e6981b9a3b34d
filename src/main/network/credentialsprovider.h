#pragma once

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>

// What the download service asks of the window that prompts the user for credentials. The
// download thread reaches these slots by blocking queued calls and waits while the user answers;
// leaving the authenticator untouched refuses the request. The service binds to the provider that
// is current when the service is created; destroying that provider ends the binding.
class CredentialsProvider : public QObject
{
    Q_OBJECT

public:
    explicit CredentialsProvider(QObject *parent = nullptr);
    ~CredentialsProvider() override;

    // The most recently constructed provider that still exists, or null.
    static CredentialsProvider *current();

public Q_SLOTS:
    virtual void onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator) = 0;
    virtual void onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator) = 0;
};
