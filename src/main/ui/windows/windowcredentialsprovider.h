#pragma once

#include "network/credentialsprovider.h"

#include <QPointer>

class MainWindow;

// The download service's credential prompts for one splash window: a widget is a QObject already, so the
// window answers through this child. The requests go to the window's own slots while it exists; once it has
// gone they return with the authenticator untouched.
class WindowCredentialsProvider : public CredentialsProvider
{
    Q_OBJECT

public:
    explicit WindowCredentialsProvider(MainWindow *window);

public Q_SLOTS:
    void onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator) override;
    void onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator) override;

private:
    QPointer<MainWindow> m_window;
};
