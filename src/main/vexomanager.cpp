/*
 * Fetches online descriptors with conditional HTTP requests, keeps their bytes and validators in
 * the http_cache table, and remembers each URL's outcome in memory for the rest of the process. A
 * fetch reads the stored row, sends If-Modified-Since and If-None-Match from it, and on a
 * not-modified answer parses the stored bytes instead of the empty response. Fresh bytes that
 * parse are written back with the product id and version. The other methods read or delete rows by
 * product id through the same Database connection.
 */
#include "vexomanager.h"

#include "database.h"
#include "downloadmanager.h"

#include <QBuffer>
#include <QHash>
#include <QNetworkRequest>
#include <QSqlQuery>
#include <algorithm>

namespace {
// This text is shared by every failed read of the table.
const QString kRetrieveFailed = QStringLiteral("Could not retrieve metadata from HTTP cache");
} // namespace

VexoManager *VexoManager::instance()
{
    // The manager is created on the first call and never deleted, so it lives until the process
    // exits.
    static VexoManager *const manager = new VexoManager();
    return manager;
}

VexoManager::VexoManager(QObject *parent) : QObject(parent)
{ }

VexoManager::~VexoManager() = default;

void VexoManager::clearCache()
{
    m_cache.clear();
}

VexoManager::DownloadResult VexoManager::getOnlineVexoFileByWebUrl(const QUrl &url)
{
    const QUrl key = url.adjusted(QUrl::RemoveFragment);
    const auto known = m_cache.constFind(key);
    // Failures are stored with done set as well, so a URL that failed is not tried again until
    // clearCache().
    if (known != m_cache.constEnd() && known->done)
        return *known;

    // A password in the URL is sent, never kept or shown: the table and the texts get the URL
    // without it, and a later fetch through a remembered URL asks for credentials again.
    const QUrl storedUrl = key.adjusted(QUrl::RemovePassword);
    const QUrl shownUrl = url.adjusted(QUrl::RemovePassword);

    QString lastModified;
    QString etag;
    QByteArray stored;
    {
        QSqlQuery query(Database::instance()->connection());
        bool ok = query.prepare(QStringLiteral("SELECT last_modified, etag, content FROM http_cache WHERE url = :url"));
        if (ok) {
            query.bindValue(QStringLiteral(":url"), storedUrl.toString());
            ok = query.exec();
        }
        // A failed read is only logged; the request then goes out without validators.
        if (!ok) {
            qWarning().noquote() << failureFromSqlQuery(LOC, query, kRetrieveFailed).trace();
        } else if (query.next()) {
            lastModified = query.value(0).toString();
            etag = query.value(1).toString();
            stored = query.value(2).toByteArray();
        }
    }

    // The request keeps any password of the caller's URL, since only the fragment was removed from
    // the key.
    QNetworkRequest request(key);
    if (!lastModified.isEmpty())
        request.setHeader(QNetworkRequest::IfModifiedSinceHeader, lastModified);
    if (!etag.isEmpty())
        request.setHeader(QNetworkRequest::IfNoneMatchHeader, etag);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const Result<DownloadManager::Headers> download = DownloadManager::instance()->get(request, &buffer);

    DownloadResult outcome;
    outcome.done = true;
    // On a download failure, a stored copy that still parses is handed over as cachedFile, but the
    // result itself stays a failure.
    if (download.isError()) {
        if (!stored.isEmpty()) {
            const Result<PVexoFile> copy = VexoFile::loadOnlineFromArray(stored, shownUrl);
            if (copy.isSuccess())
                outcome.cachedFile = copy.value;
        }
        const UserMessage message(tr("Nepodarilo sa otvoriť súbor \"%1\".").arg(shownUrl.toString()),
                tr("Skontrolujte svoje pripojenie na internet, prípadne proxy nastavenia v nastaveniach "
                   "aplikácie\nKavlo 2 v časti Sieťové nastavenia, alebo skontrolujte miesto na disku."));
        outcome.result = Result<PVexoFile>(LOC, QString(), message, download);
        m_cache.insert(key, outcome);
        return outcome;
    }

    // The validators are replaced by the response's own; a header the response lacks is stored
    // empty, which makes the next request unconditional.
    lastModified = QString();
    etag = QString();
    bool notModified = false;
    for (const auto &header : download.value) {
        // last-modified and etag are matched case-insensitively; the not-modified marker is
        // compared against DownloadManager::HeaderNotModified as given.
        const QByteArray name = header.first.toLower();
        if (name == "last-modified")
            lastModified = QString::fromUtf8(header.second);
        else if (name == "etag")
            etag = QString::fromUtf8(header.second);
        else if (header.first == DownloadManager::HeaderNotModified)
            notModified = true;
    }
    // A not-modified answer leaves the buffer empty, so the bytes stored earlier are parsed
    // instead.
    const QByteArray content = notModified ? stored : buffer.data();

    const Result<PVexoFile> parsed = VexoFile::loadOnlineFromArray(content, shownUrl);
    // A parse error returns before the write, so corrupt bytes never replace the stored row; the
    // failure is still cached for this process.
    if (parsed.isError()) {
        const UserMessage message(tr("Súbor \"%1\" je poškodený.").arg(shownUrl.toString()), QString());
        outcome.result = Result<PVexoFile>(LOC, QString(), message, parsed);
        m_cache.insert(key, outcome);
        return outcome;
    }

    // A not-modified answer writes nothing, so the row keeps its earlier validators and bytes.
    if (!notModified) {
        QSqlQuery query(Database::instance()->connection());
        if (!query.prepare(QStringLiteral(
                    "REPLACE INTO http_cache (url, last_modified, etag, product_id, product_version, content) "
                    "VALUES (:url, :last_modified, :etag, :product_id, :product_version, :content)"))) {
            qWarning().noquote() << failureFromSqlQuery(
                    LOC, query, QStringLiteral("Could not save to metadata to HTTP cache"))
                                            .trace();
        } else {
            query.bindValue(QStringLiteral(":url"), storedUrl.toString());
            query.bindValue(QStringLiteral(":last_modified"), lastModified);
            query.bindValue(QStringLiteral(":etag"), etag);
            query.bindValue(QStringLiteral(":product_id"), parsed.value->id());
            // The version is stored as a string, which getProductWebUrlsById later matches against
            // version.toString().
            query.bindValue(QStringLiteral(":product_version"), parsed.value->version().toString());
            query.bindValue(QStringLiteral(":content"), content);
            if (!query.exec())
                qWarning().noquote() << failureFromSqlQuery(
                        LOC, query, QStringLiteral("Could not save metadata to HTTP cache"))
                                                .trace();
        }
    }
    outcome.result = parsed;
    m_cache.insert(key, outcome);
    return outcome;
}

QList<QUrl> VexoManager::getProductWebUrlsById(const QString &productId, const QVersionNumber &version)
{
    QString sql = QStringLiteral("SELECT product_version, url FROM http_cache WHERE product_id = :product_id");
    // A version without segments adds no filter, so rows of every version are returned.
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
        // Rows whose URL or version does not parse are skipped instead of failing the whole list.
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
    // A failed query is only logged, and the caller gets a successful empty list.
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
    // A failed delete is only logged; the caller gets no sign of it.
    if (!ok)
        qWarning().noquote() << failureFromSqlQuery(LOC, query, QStringLiteral("Could not delete HTTP cache")).trace();
}
