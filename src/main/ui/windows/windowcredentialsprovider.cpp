/*
 * Passes both kinds of credential request, proxy and server, on to the main window given at
 * construction, with the same arguments.
 */
#include "ui/windows/windowcredentialsprovider.h"

#include "ui/windows/mainwindow.h"

WindowCredentialsProvider::WindowCredentialsProvider(MainWindow *window) : CredentialsProvider(window), m_window(window)
{ }

void WindowCredentialsProvider::onRequestProxyCredentials(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    // QPointer reads null once the window is destroyed, so a late request does nothing.
    if (m_window)
        m_window->onRequestProxyCredentials(proxy, authenticator);
}

void WindowCredentialsProvider::onRequestCredentials(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (m_window)
        m_window->onRequestCredentials(reply, authenticator);
}
