#pragma once

#include "result.h"
#include "vexofile.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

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
    // The remembered versions of a product in the database's order; always a success.
    Result<QList<QVersionNumber>> getVersionsFromHttpCacheByProductId(QString productId);
    // Forgets every row of the product.
    void clearHttpCache(const QString &productId);

private:
    // Keyed by the URL without fragment.
    QMap<QUrl, VexoManager::DownloadResult> m_cache;
};
