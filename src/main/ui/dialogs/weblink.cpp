/*
 * Formats descriptor URLs for display and gates opening: shown and target forms drop any password,
 * link text is only the host, and opening checks scheme and host.
 */
#include "ui/dialogs/weblink.h"

#include <QDebug>
#include <QDesktopServices>

QString shownUrl(const QUrl &url)
{
    return url.toString(QUrl::PrettyDecoded | QUrl::RemovePassword);
}

QString locationLinkText(const QUrl &url)
{
    return url.host(QUrl::FullyDecoded);
}

QString locationLinkTarget(const QUrl &url)
{
    return url.toString(QUrl::RemovePassword);
}

bool openWebLink(const QString &link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A relative link has no scheme and no host, so it fails here.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host().isEmpty()) {
        qWarning().noquote() << "Link not opened: only http and https links are opened:" << shownUrl(url);
        return false;
    }
    return QDesktopServices::openUrl(url);
}
