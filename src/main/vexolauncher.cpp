/*
 * Resolves a launch URL into the descriptors it needs, both online and installed, and keeps the
 * message, the flags and the product identity that prepare() sets for the caller to read
 * afterwards. prepare() first walks the online dependency graph, with VexoManager as the primary
 * source and external files as the fallback. It then looks up the installed counterpart of each
 * online descriptor by id and version, and finally walks the installed graph on its own. The walks
 * share one recursive routine that fills a caller's visited set, list and failedUrl. isInstalled()
 * compares the two parallel lists that prepare() built.
 */
#include "vexolauncher.h"

#include "installationmanager.h"
#include "urlutils.h"
#include "vexomanager.h"

#include <QDebug>
#include <QUrlQuery>

namespace {

// Null entries are skipped, and the match is by id alone, so the same product reached through a
// different URL counts as present.
bool containsProduct(const QString &id, const QList<PVexoFile> &list)
{
    for (const PVexoFile &file : list) {
        if (file && file->id() == id)
            return true;
    }
    return false;
}

// A primary source's answer, or the fallback's when the primary has nothing for this platform.
template <typename Fallback> Result<PVexoFile> validForPlatform(const Result<PVexoFile> &primary, Fallback fallback)
{
    // A primary error is returned as it is, without trying the fallback; the fallback runs only
    // when the primary succeeded with a null descriptor or one for another platform.
    if (primary.isError() || (primary.value && primary.value->isValidPlatform()))
        return primary;
    const Result<PVexoFile> other = fallback();
    if (other.isError() || (other.value && other.value->isValidPlatform()))
        return other;
    // When neither source fits the platform, the result is a success with a null descriptor, which
    // getVexosWithDependencies treats as a missing product rather than an error.
    return success(PVexoFile());
}

// Log lines name URLs without their password.
QString forLog(const QUrl &url)
{
    return url.toString(QUrl::RemovePassword);
}

} // namespace

VexoLauncher::VexoLauncher(const QUrl &url, ProgressCallback progress, QObject *parent)
    : QObject(parent), m_url(url), m_progress(std::move(progress))
{ }

VexoLauncher::~VexoLauncher() = default;

Result<PVexoFile> VexoLauncher::getOnlineOrExternalVexoFile(const QUrl &url)
{
    return validForPlatform(VexoManager::instance()->getOnlineVexoFile(url),
            [&] { return InstallationManager::instance()->getExternalVexoFile(url); });
}

Result<PVexoFile> VexoLauncher::getInstalledOrExternalVexoFile(const QUrl &url)
{
    return validForPlatform(InstallationManager::instance()->getInstalledVexoFile(url),
            [&] { return InstallationManager::instance()->getExternalVexoFile(url); });
}

Result<PVexoFile> VexoLauncher::getInstalledOrExternalVexoFileById(const QString &id, const QVersionNumber &version)
{
    return validForPlatform(InstallationManager::instance()->getInstalledVexoFileById(id, version),
            [&] { return InstallationManager::instance()->getExternalVexoFileById(id); });
}

Result<PVexoFile> VexoLauncher::getOnlineVexosWithDependencies(
        QUrl url, QSet<QUrl> &visited, QList<PVexoFile> &list, QUrl &failedUrl)
{
    return getVexosWithDependencies(&VexoLauncher::getOnlineOrExternalVexoFile, url, visited, list, failedUrl);
}

Result<PVexoFile> VexoLauncher::getInstalledVexosWithDependencies(
        QUrl url, QSet<QUrl> &visited, QList<PVexoFile> &list, QUrl &failedUrl)
{
    return getVexosWithDependencies(&VexoLauncher::getInstalledOrExternalVexoFile, url, visited, list, failedUrl);
}

Result<PVexoFile> VexoLauncher::getVexosWithDependencies(
        Lookup lookup, QUrl url, QSet<QUrl> &visited, QList<PVexoFile> &list, QUrl &failedUrl)
{
    // Dropping the fragment makes URLs that differ only after '#' count as one visit and one
    // lookup.
    url = url.adjusted(QUrl::RemoveFragment);
    // A cycle ends here quietly.
    if (visited.contains(url))
        return success(PVexoFile());
    // The URL is marked before the lookup, so a dependency that leads back to it stops at the
    // check above.
    visited.insert(url);

    const Result<PVexoFile> found = (this->*lookup)(url);
    if (found.isError()) {
        failedUrl = url;
        return found;
    }
    const PVexoFile file = found.value;
    // A null descriptor means missing: it is reported through failedUrl while still returning
    // success, which keeps it apart from an error.
    if (!file) {
        failedUrl = url;
        return success(PVexoFile());
    }
    // Another URL brought this product already, with its dependencies.
    if (containsProduct(file->id(), list))
        return success(PVexoFile());
    // The descriptor is appended before its dependencies, so the first entry of the list is the
    // root product; prepare() takes its product id from there.
    list.append(file);

    for (const VexoFile::Dependency &dependency : file->dependencies()) {
        // These snapshots let the failure of an optional dependency be undone along with
        // everything its subtree added.
        const QSet<QUrl> visitedBefore = visited;
        const QList<PVexoFile> listBefore = list;
        const QUrl failedBefore = failedUrl;
        const Result<PVexoFile> resolved
                = getVexosWithDependencies(lookup, dependency.href(), visited, list, failedUrl);
        // Errors stop the walk whether or not the dependency is optional.
        if (resolved.isError())
            return resolved;
        // failedUrl is empty on entry here, because an optional failure restores it and a required
        // one returns, so a non-empty value means this dependency's subtree had a missing product.
        if (failedUrl.isEmpty())
            continue;
        // A missing required dependency ends the walk with failedUrl set; the visited set and the
        // list keep whatever was gathered so far.
        if (!dependency.optional())
            return success(PVexoFile());
        // A missing optional dependency is forgotten with everything it brought.
        visited = visitedBefore;
        list = listBefore;
        failedUrl = failedBefore;
    }
    // Every success returns a null descriptor; the result lives in the list and in failedUrl.
    return success(PVexoFile());
}

Result<> VexoLauncher::prepare()
{
    m_action = UrlUtils::getFragmentQuery(m_url).queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    // All results are reset, so prepare() can be called again on the same launcher.
    m_onlineFiles.clear();
    m_onlineInstalledFiles.clear();
    m_offlineFiles.clear();
    m_message = UserMessage();
    m_hidden = false;

    QSet<QUrl> visited;
    QUrl failedUrl;
    const Result<PVexoFile> online = getOnlineVexosWithDependencies(m_url, visited, m_onlineFiles, failedUrl);
    // The product id comes from the online walk even when the list is cleared just below because
    // something is missing.
    if (!m_onlineFiles.isEmpty())
        m_productId = m_onlineFiles.first()->id();
    if (online.isSuccess() && failedUrl.isValid()) {
        m_onlineFiles.clear();
        const QUrl missing = UrlUtils::normalize(failedUrl).adjusted(QUrl::RemoveFragment);
        qInfo().noquote() << QStringLiteral("[%1]").arg(forLog(m_url)) << "Missing product" << forLog(missing);
        m_message = UserMessage(
                tr("Aplikáciu nie je možné nainštalovať, pretože nie sú splnené všetky systémové požiadavky."),
                QString());
        // The launcher is hidden only when the missing product is the launched URL itself; if URL
        // A launches and its dependency B is missing, m_hidden stays false.
        const QUrl own = UrlUtils::normalize(m_url).adjusted(QUrl::RemoveFragment);
        m_hidden = !own.isEmpty() && own == missing;
    } else if (online.isError()) {
        m_onlineFiles.clear();
        QString text = tr("Pri kontrole dostupnosti aktualizácie aplikácie nastala chyba.");
        const QString reason = online.findUserMessage().toString();
        // The reason is appended only when it has visible text.
        if (!reason.trimmed().isEmpty())
            text += tr("\nDôvod: ") + reason;
        // The failure's own advice does not fit the sentence it now explains.
        m_message = UserMessage(text, QString());
        m_devMessage = online.trace();
        qWarning().noquote() << QStringLiteral("[%1]").arg(forLog(m_url)) << "Could not check updates:" << m_devMessage;
    }

    // Exactly one entry is appended per online file, null when the lookup fails, so the two lists
    // stay aligned by index for isInstalled().
    for (const PVexoFile &file : std::as_const(m_onlineFiles)) {
        const Result<PVexoFile> installed = getInstalledOrExternalVexoFileById(file->id(), file->version());
        if (installed.isError()) {
            qWarning().noquote() << installed.trace();
            m_onlineInstalledFiles.append(PVexoFile());
        } else {
            m_onlineInstalledFiles.append(installed.value);
        }
    }

    // A separate visited set keeps URLs seen in the online walk from ending the installed walk
    // early.
    QSet<QUrl> installedVisited;
    QUrl notInstalled;
    const Result<PVexoFile> offline
            = getInstalledVexosWithDependencies(m_url, installedVisited, m_offlineFiles, notInstalled);
    if (m_productId.isEmpty() && !m_offlineFiles.isEmpty())
        m_productId = m_offlineFiles.first()->id();
    // A missing installed dependency empties the offline list; a complete installation clears
    // m_hidden, so an installed product stays visible even when its own online descriptor is
    // missing.
    if (offline.isSuccess()) {
        if (!notInstalled.isEmpty())
            m_offlineFiles.clear();
        else
            m_hidden = false;
    } else {
        qWarning().noquote() << offline.trace();
        m_offlineFiles.clear();
    }

    m_productName = VexoManager::instance()->productNameByProductUrl(m_url);
    // prepare() always succeeds; failures are reported through the message, the developer text and
    // the log.
    return success();
}

bool VexoLauncher::isInstalled() const
{
    // With no online files the product never counts as installed, whatever the offline walk found.
    if (m_onlineFiles.isEmpty() || m_onlineInstalledFiles.size() != m_onlineFiles.size())
        return false;
    for (qsizetype i = 0; i < m_onlineFiles.size(); ++i) {
        const PVexoFile &installed = m_onlineInstalledFiles.at(i);
        // The versions must be equal, so an installed copy of another version, such as one
        // returned by the fallback lookup by id, counts as not installed.
        if (!installed || installed->version() != m_onlineFiles.at(i)->version())
            return false;
    }
    return true;
}
