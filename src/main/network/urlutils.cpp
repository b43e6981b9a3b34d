/*
 * Converts between the launcher's URL forms using QUrl. User text and links are normalized to web
 * schemes or to the bare product-id form. The getters then split a product-id path at ':' or read
 * the fragment's query items. Every entry point goes through normalize, so an invalid URL or an
 * unknown scheme gives an empty result rather than an error.
 */
#include "network/urlutils.h"

#include <QStringList>

namespace {

const QString kSchemeSecure = QStringLiteral("orvena-kavlo2s");
const QString kSchemePlain = QStringLiteral("orvena-kavlo2");
const QString kSchemeLocal = QStringLiteral("orvena-kavlo2f");

// The path of a product-id URL split at every ':' (empty parts kept); empty for any other form.
QStringList productIdParts(const QUrl &url)
{
    // Normalizing first means "ORVENA-KAVLO2:abc:1.2" gives ["abc", "1.2"], while a form with a
    // host has already become http and yields no parts.
    const QUrl normalized = UrlUtils::normalize(url);
    if (normalized.scheme() != kSchemePlain)
        return {};
    return normalized.path(QUrl::FullyDecoded).split(QLatin1Char(':'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

bool startsWithLauncherScheme(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // -1 means there is no colon and 0 means an empty scheme; neither names one of the schemes.
    if (colon <= 0)
        return false;
    const QString scheme = text.left(colon).toLower();
    return scheme == kSchemeSecure || scheme == kSchemePlain || scheme == kSchemeLocal;
}

} // namespace

QUrl UrlUtils::fromUserInput(const QString &text)
{
    // QUrl::fromUserInput reads "orvena-kavlo2:1234" as host and port of an http URL; a text that
    // names one of our schemes is that URL, whatever follows the colon.
    const QString trimmed = text.trimmed();
    if (startsWithLauncherScheme(trimmed))
        return normalize(QUrl(trimmed, QUrl::TolerantMode));
    return normalize(QUrl::fromUserInput(text));
}

QUrl UrlUtils::normalize(QUrl url)
{
    if (!url.isValid())
        return QUrl();

    QString scheme = url.scheme().toLower();
    if (scheme == kSchemeSecure)
        scheme = QStringLiteral("https");
    else if (scheme == kSchemePlain)
        scheme = url.authority(QUrl::PrettyDecoded).isEmpty() ? kSchemePlain : QStringLiteral("http");
    else if (scheme == kSchemeLocal)
        scheme = QStringLiteral("file");
    else if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("file"))
        return QUrl();

    url.setScheme(scheme);
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty())
        url.setHost(host.toLower(), QUrl::DecodedMode);
    return url;
}

QUrl UrlUtils::getWebUrl(const QUrl &url)
{
    QUrl web = normalize(url);
    // An empty scheme means normalize refused the URL, and the product-id form has no web
    // location. The fragment carries only launcher items, so it is removed from the address.
    if (web.scheme().isEmpty() || web.scheme() == kSchemePlain)
        return QUrl();
    web.setFragment(QString());
    return web;
}

QString UrlUtils::getProductId(const QUrl &url)
{
    const QStringList parts = productIdParts(url);
    if (parts.isEmpty())
        return QString();
    return parts.first();
}

QVersionNumber UrlUtils::getProductVersion(const QUrl &url)
{
    const QStringList parts = productIdParts(url);
    // Example: "orvena-kavlo2:abc" has one part, so no version; "orvena-kavlo2:abc:1.2" gives 1.2.
    if (parts.size() < 2)
        return QVersionNumber();
    return QVersionNumber::fromString(parts.at(1));
}

QUrlQuery UrlUtils::getFragmentQuery(const QUrl &url)
{
    return QUrlQuery(url.fragment());
}

QString UrlUtils::getProductName(const QUrl &url)
{
    return getFragmentQuery(url).queryItemValue(QStringLiteral("productName"));
}

QUrl UrlUtils::fromProductId(const QString &productId, const QVersionNumber &version, const QString &action)
{
    QUrl url;
    url.setScheme(kSchemePlain);
    QString path = productId;
    // A version without segments adds nothing. Id "abc" with 1.2 and action "run" gives path
    // "abc:1.2" and fragment "action=run", which getProductId and getProductVersion read back.
    if (version.segmentCount() > 0)
        path += QLatin1Char(':') + version.toString();
    url.setPath(path, QUrl::DecodedMode);
    if (!action.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("action"), action);
        url.setFragment(query.query(QUrl::PrettyDecoded), QUrl::TolerantMode);
    }
    return url;
}

QString UrlUtils::quessProductId(const QUrl &url)
{
    const QString id = getProductId(url);
    if (!id.isEmpty())
        return id;
    const QString fileName = url.fileName(QUrl::FullyDecoded);
    // Falls back to a descriptor file name: "game.xml" gives "game". The test is case-sensitive,
    // so "GAME.XML" gives an empty id.
    if (fileName.endsWith(QLatin1String(".xml"), Qt::CaseSensitive))
        return fileName.chopped(4);
    return QString();
}
