#pragma once

#include "descriptor/vexofile.h"
#include "foundation/result.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <chrono>

// The process-wide keeper of online descriptors and of the HTTP cache table that remembers them.
// It holds no lock: one thread at a time uses it.
class VexoManager : public QObject
{
    Q_OBJECT

public:
    // The outcome of one web URL in this process.
    struct DownloadResult
    {
        bool done = false;
        // Success: the descriptor fetched (or confirmed by 304) and trusted now. Failure: why not.
        Result<PVexoFile> result;
        // The stored copy, trusted again, when the download itself failed; null otherwise.
        PVexoFile cachedFile;
    };

    static VexoManager *instance();

    // A descriptor download that has not ended by then fails like a time-out. The idle time-out alone lets a
    // server that sends a byte now and then hold a launch for days, with nothing on screen and no way to cancel;
    // an honest descriptor (at most MaxDescriptorBytes) arrives well within this over the slowest line.
    static constexpr std::chrono::milliseconds DescriptorDeadline{ 60000 };
    // Tests shorten it; a zero or negative value restores DescriptorDeadline.
    static void setDescriptorDeadline(std::chrono::milliseconds deadline);
    static std::chrono::milliseconds descriptorDeadline();

    explicit VexoManager(QObject *parent = nullptr);
    ~VexoManager() override;

    // Forgets every remembered outcome; the next request of any URL goes to the network again.
    void clearCache();
    // The descriptor at an http, https or file URL, fetched at most once per process (until
    // clearCache) with a conditional request against http_cache.
    VexoManager::DownloadResult getOnlineVexoFileByWebUrl(const QUrl &url);

    // Descriptor URLs remembered for a product (a null version: every version), lowest version
    // first, equal versions by URL. Empty on failure.
    QList<QUrl> getProductWebUrlsById(const QString &productId, const QVersionNumber &version);
    // One remembered descriptor URL, with the version text as stored.
    struct WebUrl
    {
        QString versionText;
        QUrl url;
    };
    // Every remembered descriptor URL of every product by product id, in one query, for a list of all products.
    // Empty on failure.
    QHash<QString, QList<WebUrl>> getAllProductWebUrls();
    // What getProductWebUrlsById returns, picked from a product's remembered URLs.
    static QList<QUrl> webUrlsOfVersion(const QList<WebUrl> &remembered, const QVersionNumber &version);
    // The remembered versions of a product in the database's order; always a success.
    Result<QList<QVersionNumber>> getVersionsFromHttpCacheByProductId(QString productId);
    // Forgets every row of the product.
    void clearHttpCache(const QString &productId);

    // Questions about a universal URL of any form: web (http, https, file), page link or product id. A product-id
    // URL's descriptor is chosen among the URLs remembered in http_cache for its id, each fetched at most once per
    // process: the requested version, or the highest; a fresh descriptor always wins over a stale stored copy.

    // The online descriptor; success without a descriptor when no web URL is known, else the fetch's outcome.
    Result<PVexoFile> getOnlineVexoFile(const QUrl &url);
    // Where the descriptor lies on the network; empty when no web URL is known.
    QUrl webUrlFromUniversalUrl(QUrl url);
    // The best descriptor any source has: external, online, stale stored copy, newest installed; null for none.
    PVexoFile getInfoVexoFile(const QUrl &url);
    // Null when no source knows the product.
    QString productIdByProductUrl(const QUrl &url);
    // The bare product-id URL (no version, no fragment); empty when no id is known.
    QUrl productIdUrlByProductUrl(const QUrl &url);
    // The descriptor's name for the current language, else the URL's "productName" item.
    QString productNameByProductUrl(const QUrl &url);

private:
    // Keyed by the URL without fragment.
    QMap<QUrl, VexoManager::DownloadResult> m_cache;
    // Set while a descriptor is fetched again after its stored copy, confirmed by a 304, failed the checks.
    bool m_refetching = false;
};
