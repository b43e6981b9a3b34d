#pragma once

#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVersionNumber>

// Conversions between the launcher's URL forms: web URLs (http, https, file), page links
// (orvena-kavlo2s, orvena-kavlo2 with a host, orvena-kavlo2f) and product-id URLs
// (orvena-kavlo2 without authority: "orvena-kavlo2:<id>[:<version>]"). Every form may carry a
// fragment in query syntax with "action", "productName" and "arg" items.
// Pure functions: an unusable input gives an empty result, never a failure.
class UrlUtils
{
public:
    UrlUtils() { }

    static QUrl fromUserInput(const QString &text);
    static QUrl normalize(QUrl url);
    static QUrl getWebUrl(const QUrl &url);
    static QString getProductId(const QUrl &url);
    static QVersionNumber getProductVersion(const QUrl &url);
    static QUrlQuery getFragmentQuery(const QUrl &url);
    static QString getProductName(const QUrl &url);
    static QUrl fromProductId(const QString &productId, const QVersionNumber &version, const QString &action);
    static QString quessProductId(const QUrl &url);
};
