#include "vexomanager.h"

#include "database.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>

namespace {
const QString kRetrieveFailed = QStringLiteral("Could not retrieve metadata from HTTP cache");
} // namespace

VexoManager *VexoManager::instance()
{
    static VexoManager *const manager = new VexoManager();
    return manager;
}

VexoManager::VexoManager(QObject *parent) : QObject(parent)
{ }

VexoManager::~VexoManager() = default;

QList<QUrl> VexoManager::getProductWebUrlsById(const QString &productId, const QVersionNumber &version)
{
    QString sql = QStringLiteral("SELECT product_version, url FROM http_cache WHERE product_id = :product_id");
    if (version.segmentCount() > 0)
        sql += QLatin1String(" AND product_version = :product_version");

    QSqlQuery query(Database::instance()->connection());
    bool ok = query.prepare(sql);
    if (ok) {
        query.bindValue(QStringLiteral(":product_id"), productId);
        if (version.segmentCount() > 0)
            query.bindValue(QStringLiteral(":product_version"), version.toString());
        ok = query.exec();
    }
    if (!ok) {
        qWarning().noquote() << failureFromSqlQuery(LOC, query, kRetrieveFailed).trace();
        return {};
    }

    QList<QUrl> urls;
    QHash<QUrl, QVersionNumber> versions;
    while (query.next()) {
        const QUrl url(query.value(1).toString(), QUrl::TolerantMode);
        const QVersionNumber rowVersion = QVersionNumber::fromString(query.value(0).toString());
        if (!url.isValid() || rowVersion.isNull())
            continue;
        urls.append(url);
        versions.insert(url, rowVersion);
    }
    std::stable_sort(urls.begin(), urls.end(), [&versions](const QUrl &a, const QUrl &b) {
        const int order = QVersionNumber::compare(versions.value(a), versions.value(b));
        return order != 0 ? order < 0 : a < b;
    });
    return urls;
}

Result<QList<QVersionNumber>> VexoManager::getVersionsFromHttpCacheByProductId(QString productId)
{
    QList<QVersionNumber> versions;
    QSqlQuery query(Database::instance()->connection());
    bool ok = query.prepare(QStringLiteral("SELECT product_version FROM http_cache WHERE product_id = :product_id"));
    if (ok) {
        query.bindValue(QStringLiteral(":product_id"), productId);
        ok = query.exec();
    }
    if (!ok) {
        qWarning().noquote() << failureFromSqlQuery(LOC, query, kRetrieveFailed).trace();
        return success(versions);
    }
    while (query.next()) {
        const QVersionNumber version = QVersionNumber::fromString(query.value(0).toString());
        if (!version.isNull())
            versions.append(version);
    }
    return success(versions);
}

void VexoManager::clearHttpCache(const QString &productId)
{
    QSqlQuery query(Database::instance()->connection());
    bool ok = query.prepare(QStringLiteral("DELETE FROM http_cache WHERE product_id = :product_id"));
    if (ok) {
        query.bindValue(QStringLiteral(":product_id"), productId);
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << failureFromSqlQuery(LOC, query, QStringLiteral("Could not delete HTTP cache")).trace();
}
