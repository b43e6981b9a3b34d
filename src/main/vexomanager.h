#pragma once

#include "result.h"

#include <QList>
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
    static VexoManager *instance();

    explicit VexoManager(QObject *parent = nullptr);
    ~VexoManager() override;

    // Descriptor URLs remembered for a product (a null version: every version), lowest version
    // first, equal versions by URL. Empty on failure.
    QList<QUrl> getProductWebUrlsById(const QString &productId, const QVersionNumber &version);
    // The remembered versions of a product in the database's order; always a success.
    Result<QList<QVersionNumber>> getVersionsFromHttpCacheByProductId(QString productId);
    // Forgets every row of the product.
    void clearHttpCache(const QString &productId);
};
