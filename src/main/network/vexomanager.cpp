/*
 * Fetches product descriptors from http, https or file URLs and resolves any launcher URL to the
 * best descriptor it can find. At the core, getOnlineVexoFileByWebUrl sends a conditional request
 * built from the URL's http_cache row and parses the answer or the stored copy. It writes new
 * content back with the descriptor's own id and version, and keeps the outcome in m_cache, so each
 * URL is fetched once until clearCache. Product-id URLs list their remembered URLs through
 * getProductWebUrlsById, refresh each through that core, then choose one with pickWebUrl.
 */
#include "network/vexomanager.h"

#include "foundation/database.h"
#include "install/installationmanager.h"
#include "network/boundedbuffer.h"
#include "network/downloadmanager.h"
#include "network/urlutils.h"

#include <QHash>
#include <QNetworkRequest>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <functional>

namespace {
const QString kRetrieveFailed = QStringLiteral("Could not retrieve metadata from HTTP cache");
const QString kSaveFailed = QStringLiteral("Could not save metadata to HTTP cache");

using Bindings = QList<std::pair<QString, QVariant>>;

// Prepares and runs one statement with bound values; a failure is logged with its trace.
bool runQuery(
        QSqlQuery &query, const QString &sql, const Bindings &bindings, const Loc &loc, const QString &failureText)
{
    // A failed prepare skips binding and exec. Either failure is logged with the query's error,
    // and the caller sees only false.
    bool ok = query.prepare(sql);
    if (ok) {
        for (const auto &[name, value] : bindings)
            query.bindValue(name, value);
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << failureFromSqlQuery(loc, query, failureText).trace();
    return ok;
}

// Among the remembered URLs of a product (in their listed order), the one whose descriptor, as `descriptorOf`
// gives it, carries the product's id and the requested version, or the highest version when none is requested;
// among equal versions the first listed. The versions are the descriptors' own, not the stored ones.
QUrl pickWebUrl(const QList<QUrl> &urls, const QString &productId, const QVersionNumber &requested,
        const std::function<PVexoFile(const QUrl &)> &descriptorOf)
{
    QUrl best;
    QVersionNumber bestVersion;
    // Example with no requested version: A at 1.0, B at 2.0 and C at 2.0 give B, since only a
    // strictly greater version replaces the best. With 1.0 requested, A returns at once.
    for (const QUrl &url : urls) {
        const PVexoFile descriptor = descriptorOf(url);
        // A URL whose fetch failed, or whose descriptor now names another product, is skipped.
        if (!descriptor || descriptor->id() != productId)
            continue;
        const QVersionNumber version = descriptor->version();
        if (requested.segmentCount() > 0) {
            if (QVersionNumber::compare(version, requested) == 0)
                return url;
        } else if (best.isEmpty() || QVersionNumber::compare(version, bestVersion) > 0) {
            best = url;
            bestVersion = version;
        }
    }
    return best;
}

} // namespace

namespace {
// Atomic, so the deadline can be set and read from different threads without a lock; it holds the
// millisecond count.
std::atomic<std::chrono::milliseconds::rep> g_descriptorDeadlineMs{ VexoManager::DescriptorDeadline.count() };
}

void VexoManager::setDescriptorDeadline(std::chrono::milliseconds deadline)
{
    g_descriptorDeadlineMs = (deadline.count() > 0 ? deadline : DescriptorDeadline).count();
}

std::chrono::milliseconds VexoManager::descriptorDeadline()
{
    return std::chrono::milliseconds(g_descriptorDeadlineMs.load());
}

VexoManager *VexoManager::instance()
{
    // Created on the first call and never deleted, so it lives until the process ends.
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
    // "u#action=a" and "u#action=b" share one entry and one fetch. Every stored outcome has done
    // set, so any hit returns at once.
    const QUrl key = url.adjusted(QUrl::RemoveFragment);
    const auto known = m_cache.constFind(key);
    if (known != m_cache.constEnd() && known->done)
        return *known;

    // A password in the URL is sent, never kept or shown: the table and the texts get the URL
    // without it, and a later fetch through a remembered URL asks for credentials again.
    const QUrl storedUrl = key.adjusted(QUrl::RemovePassword);
    // The user-facing texts keep the fragment as given; only the password is removed.
    const QUrl shownUrl = url.adjusted(QUrl::RemovePassword);

    QString lastModified;
    QString etag;
    QByteArray stored;
    {
        // The scope ends the query before the download starts.
        QSqlQuery query(Database::instance()->connection());
        if (runQuery(query, QStringLiteral("SELECT last_modified, etag, content FROM http_cache WHERE url = :url"),
                    { { QStringLiteral(":url"), storedUrl.toString() } }, LOC, kRetrieveFailed)
                && query.next()) {
            lastModified = query.value(0).toString();
            etag = query.value(1).toString();
            stored = query.value(2).toByteArray();
        }
    }

    // The request goes to the key, which keeps any password but drops the fragment.
    QNetworkRequest request(key);
    // Fetching again after a refused stored copy asks without conditions, also when the copy could not go.
    if (!lastModified.isEmpty() && !m_refetching)
        request.setHeader(QNetworkRequest::IfModifiedSinceHeader, lastModified);
    if (!etag.isEmpty() && !m_refetching)
        request.setHeader(QNetworkRequest::IfNoneMatchHeader, etag);

    // Any page can name the URL: what the server sends is held only up to the size no honest descriptor reaches.
    BoundedBuffer buffer(VexoFile::MaxDescriptorBytes);
    buffer.open(QIODevice::WriteOnly);
    const Result<DownloadManager::Headers> download
            = DownloadManager::instance()->get(request, &buffer, descriptorDeadline());

    DownloadResult outcome;
    outcome.done = true;
    // Checked before the download error, so an oversized answer counts as damaged even when the
    // transfer also reported a failure. No stored copy is offered in that case.
    if (buffer.exceeded()) {
        // Not a network failure: the answer itself is unacceptable, so no stored copy stands in for it.
        const UserMessage message(tr("Súbor \"%1\" je poškodený.").arg(shownUrl.toString()), QString());
        const Result<> tooLarge = failure(LOC,
                QStringLiteral("Descriptor exceeds the limit of %1 bytes").arg(VexoFile::MaxDescriptorBytes), download);
        outcome.result = Result<PVexoFile>(LOC, QString(), message, tooLarge);
        m_cache.insert(key, outcome);
        return outcome;
    }
    if (download.isError()) {
        // The stored copy fills cachedFile only when it still parses. The result stays the
        // failure, so each caller decides whether stale data will do.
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

    // The headers of this answer replace the stored ones. They are saved only with new content, so
    // after a 304 the row keeps its own.
    lastModified = QString();
    etag = QString();
    bool notModified = false;
    for (const auto &header : download.value) {
        // Header names are matched case-insensitively; DownloadManager's not-modified marker is
        // compared exactly as given.
        const QByteArray name = header.first.toLower();
        if (name == "last-modified")
            lastModified = QString::fromUtf8(header.second);
        else if (name == "etag")
            etag = QString::fromUtf8(header.second);
        else if (header.first == DownloadManager::HeaderNotModified)
            notModified = true;
    }
    // A 304 carries no body, so the stored content stands in for it.
    const QByteArray content = notModified ? stored : buffer.data();

    const Result<PVexoFile> parsed = VexoFile::loadOnlineFromArray(content, shownUrl);
    if (parsed.isError() && notModified && !m_refetching) {
        // The stored copy that the server confirmed no longer passes the checks: damaged or tampered with. As
        // long as it is kept, every 304 would bring it back, so it goes and the descriptor is fetched once more
        // without conditions. Its content is never used.
        qWarning().noquote() << failure(LOC,
                QStringLiteral("Stored copy of \"%1\" refused after a 304; fetching it again")
                        .arg(storedUrl.toString()),
                parsed)
                                        .trace();
        QSqlQuery query(Database::instance()->connection());
        runQuery(query, QStringLiteral("DELETE FROM http_cache WHERE url = :url"),
                { { QStringLiteral(":url"), storedUrl.toString() } }, LOC,
                QStringLiteral("Could not delete the refused copy from HTTP cache"));
        // The flag drops the conditions and blocks a second refetch, so the recursion goes at most
        // one level. No finished entry exists for the key yet, so the inner call really fetches.
        // The rollback clears the flag on return.
        const QScopedValueRollback<bool> refetching(m_refetching, true);
        return getOnlineVexoFileByWebUrl(url);
    }
    // Reached, for example, by a fresh body that fails the checks, or by a refetch that fails
    // again.
    if (parsed.isError()) {
        const UserMessage message(tr("Súbor \"%1\" je poškodený.").arg(shownUrl.toString()), QString());
        outcome.result = Result<PVexoFile>(LOC, QString(), message, parsed);
        m_cache.insert(key, outcome);
        return outcome;
    }

    // A 304 leaves the row as it is. New content is stored with the id and version read from the
    // descriptor itself, and the lookups by product id go by these.
    if (!notModified) {
        QSqlQuery query(Database::instance()->connection());
        runQuery(query,
                QStringLiteral(
                        "REPLACE INTO http_cache (url, last_modified, etag, product_id, product_version, content) "
                        "VALUES (:url, :last_modified, :etag, :product_id, :product_version, :content)"),
                { { QStringLiteral(":url"), storedUrl.toString() }, { QStringLiteral(":last_modified"), lastModified },
                        { QStringLiteral(":etag"), etag }, { QStringLiteral(":product_id"), parsed.value->id() },
                        { QStringLiteral(":product_version"), parsed.value->version().toString() },
                        { QStringLiteral(":content"), content } },
                LOC, kSaveFailed);
    }
    // Successes are remembered too, so later calls in this process get this descriptor without a
    // request.
    outcome.result = parsed;
    m_cache.insert(key, outcome);
    return outcome;
}

QList<QUrl> VexoManager::getProductWebUrlsById(const QString &productId, const QVersionNumber &version)
{
    QString sql = QStringLiteral("SELECT product_version, url FROM http_cache WHERE product_id = :product_id");
    Bindings bindings{ { QStringLiteral(":product_id"), productId } };
    // The filter compares stored text: version 1.0 becomes "1.0" and does not match a row stored
    // as "1.0.0".
    if (version.segmentCount() > 0) {
        sql += QLatin1String(" AND product_version = :product_version");
        bindings.append({ QStringLiteral(":product_version"), version.toString() });
    }

    QSqlQuery query(Database::instance()->connection());
    if (!runQuery(query, sql, bindings, LOC, kRetrieveFailed))
        return {};

    QList<WebUrl> remembered;
    while (query.next())
        remembered.append({ query.value(0).toString(), QUrl(query.value(1).toString(), QUrl::TolerantMode) });
    // webUrlsOfVersion filters and sorts once more, dropping rows with an unreadable URL or
    // version.
    return webUrlsOfVersion(remembered, version);
}

QHash<QString, QList<VexoManager::WebUrl>> VexoManager::getAllProductWebUrls()
{
    QSqlQuery query(Database::instance()->connection());
    if (!runQuery(query, QStringLiteral("SELECT product_id, product_version, url FROM http_cache"), {}, LOC,
                kRetrieveFailed))
        return {};
    QHash<QString, QList<WebUrl>> all;
    while (query.next()) {
        // A product's list is created on its first row; rows keep the database's order.
        all[query.value(0).toString()].append(
                { query.value(1).toString(), QUrl(query.value(2).toString(), QUrl::TolerantMode) });
    }
    return all;
}

QList<QUrl> VexoManager::webUrlsOfVersion(const QList<WebUrl> &remembered, const QVersionNumber &version)
{
    // A null wanted text accepts every row; otherwise the stored text must match exactly.
    const QString wanted = version.segmentCount() > 0 ? version.toString() : QString();
    QList<QUrl> urls;
    QHash<QUrl, QVersionNumber> versions;
    for (const WebUrl &row : remembered) {
        if (!wanted.isNull() && row.versionText != wanted)
            continue;
        const QVersionNumber rowVersion = QVersionNumber::fromString(row.versionText);
        // Example: rows ("2.0", b), ("1.5", a) and ("x", c) give [a, b]. "x" has no numeric
        // segment, so its version is null and the row is dropped.
        if (!row.url.isValid() || rowVersion.isNull())
            continue;
        urls.append(row.url);
        versions.insert(row.url, rowVersion);
    }
    std::stable_sort(urls.begin(), urls.end(), [&versions](const QUrl &a, const QUrl &b) {
        const int order = QVersionNumber::compare(versions.value(a), versions.value(b));
        // Ties on version fall back to URL order, so the result does not depend on the database's
        // row order.
        return order != 0 ? order < 0 : a < b;
    });
    return urls;
}

Result<QList<QVersionNumber>> VexoManager::getVersionsFromHttpCacheByProductId(QString productId)
{
    QList<QVersionNumber> versions;
    QSqlQuery query(Database::instance()->connection());
    // A failed query is only logged, and the caller gets an empty list as a success.
    if (!runQuery(query, QStringLiteral("SELECT product_version FROM http_cache WHERE product_id = :product_id"),
                { { QStringLiteral(":product_id"), productId } }, LOC, kRetrieveFailed))
        return success(versions);
    while (query.next()) {
        const QVersionNumber version = QVersionNumber::fromString(query.value(0).toString());
        // Texts without a numeric segment are skipped.
        if (!version.isNull())
            versions.append(version);
    }
    return success(versions);
}

void VexoManager::clearHttpCache(const QString &productId)
{
    QSqlQuery query(Database::instance()->connection());
    // A failure is only logged; the method reports nothing.
    runQuery(query, QStringLiteral("DELETE FROM http_cache WHERE product_id = :product_id"),
            { { QStringLiteral(":product_id"), productId } }, LOC, QStringLiteral("Could not delete HTTP cache"));
}

Result<PVexoFile> VexoManager::getOnlineVexoFile(const QUrl &url)
{
    const QUrl web = webUrlFromUniversalUrl(url);
    // Anything that resolves to no web URL, including an unknown scheme, is a success with a null
    // descriptor, not an error.
    if (!web.isValid())
        return success(PVexoFile());
    return getOnlineVexoFileByWebUrl(web).result;
}

QUrl VexoManager::webUrlFromUniversalUrl(QUrl url)
{
    // Web forms and page links are answered directly; only the product-id form needs the table.
    const QUrl web = UrlUtils::getWebUrl(url);
    if (web.isValid())
        return web;
    const QString productId = UrlUtils::getProductId(url);
    if (productId.isEmpty())
        return QUrl();
    const QVersionNumber requested = UrlUtils::getProductVersion(url);

    // Every remembered URL is fetched (once per process), whatever the requested version: the fetches bring
    // the stored versions and ids up to date before one is chosen.
    for (const QUrl &remembered : getProductWebUrlsById(productId, QVersionNumber())) {
        // Outcomes are memoized, so the pickWebUrl calls below reuse them without another request.
        // Errors here are only logged.
        const DownloadResult outcome = getOnlineVexoFileByWebUrl(remembered);
        if (outcome.done && outcome.result.isError())
            qWarning().noquote() << outcome.result.trace();
    }

    // Listed again: the refresh may have changed the versions or moved a URL to another product.
    const QList<QUrl> urls = getProductWebUrlsById(productId, QVersionNumber());
    // The first pass uses only descriptors fetched or confirmed now. Example: with 2.0 requested,
    // if A now answers 1.0 and B failed but has a stored copy at 2.0, this pass finds nothing and
    // the second pass returns B.
    const QUrl fresh = pickWebUrl(urls, productId, requested, [this](const QUrl &candidate) {
        const DownloadResult outcome = getOnlineVexoFileByWebUrl(candidate);
        return outcome.done && outcome.result.isSuccess() ? outcome.result.value : PVexoFile();
    });
    if (!fresh.isEmpty())
        return fresh;
    // The second pass uses the stored copies of URLs whose download failed.
    return pickWebUrl(urls, productId, requested, [this](const QUrl &candidate) {
        const DownloadResult outcome = getOnlineVexoFileByWebUrl(candidate);
        return outcome.done ? outcome.cachedFile : PVexoFile();
    });
}

PVexoFile VexoManager::getInfoVexoFile(const QUrl &url)
{
    // Sources are tried in order: the installation's external descriptor, the online answer, its
    // stale stored copy, then the installed descriptor looked up with a null version.
    const Result<PVexoFile> external = InstallationManager::instance()->getExternalVexoFile(url);
    if (external.isSuccess() && external.value)
        return external.value;

    const QUrl web = UrlUtils::getWebUrl(url);
    if (web.isValid()) {
        const DownloadResult online = getOnlineVexoFileByWebUrl(web);
        if (online.result.isSuccess() && online.result.value)
            return online.result.value;
        // A failed fetch with a usable stored copy still yields that copy.
        if (online.cachedFile)
            return online.cachedFile;
    }

    const QString productId = UrlUtils::getProductId(url);
    if (productId.isEmpty())
        return PVexoFile();
    const Result<PVexoFile> installed
            = InstallationManager::instance()->getInstalledVexoFileById(productId, QVersionNumber());
    return installed.isSuccess() ? installed.value : PVexoFile();
}

QString VexoManager::productIdByProductUrl(const QUrl &url)
{
    // The descriptor's id wins over the URL's, since a web URL or page link carries none.
    const PVexoFile info = getInfoVexoFile(url);
    if (info)
        return info->id();
    const QString productId = UrlUtils::getProductId(url);
    return productId.isEmpty() ? QString() : productId;
}

QUrl VexoManager::productIdUrlByProductUrl(const QUrl &url)
{
    const QString productId = productIdByProductUrl(url);
    if (productId.isEmpty())
        return QUrl();
    return UrlUtils::fromProductId(productId, QVersionNumber(), QString());
}

QString VexoManager::productNameByProductUrl(const QUrl &url)
{
    const PVexoFile info = getInfoVexoFile(url);
    if (info)
        return info->name();
    // Falls back to the URL's productName fragment item, which may be empty.
    return UrlUtils::getProductName(url);
}
