/*
 * Resolves a product URL into the sets of descriptors a run can use, and turns a chosen set into a
 * ProcessLauncher. prepare() walks the URL's dependency graph twice. The online walk, with
 * external descriptors as the fallback, fills m_onlineFiles. The installed walk fills
 * m_offlineFiles. prepare() also pairs each online descriptor with its installed copy at the same
 * index of m_onlineInstalledFiles. install() fills the gaps in that parallel list.
 * createProcessLauncher() builds the environment, arguments and program from the first
 * descriptor's action. prepare() must run first.
 */
#include "launch/vexolauncher.h"

#include "foundation/platformutils.h"
#include "install/installationmanager.h"
#include "network/urlutils.h"
#include "network/vexomanager.h"

#include <QDebug>
#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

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
    // The fallback is asked only when the primary succeeded with no descriptor or with one for
    // another platform. If the fallback's descriptor is also for another platform, the result is
    // success with null, which the walk counts as missing.
    if (primary.isError() || (primary.value && primary.value->isValidPlatform()))
        return primary;
    const Result<PVexoFile> other = fallback();
    if (other.isError() || (other.value && other.value->isValidPlatform()))
        return other;
    return success(PVexoFile());
}

// Log lines name URLs without their password.
QString forLog(const QUrl &url)
{
    return url.toString(QUrl::RemovePassword);
}

// A name the environment block cannot carry: it would be cut at the NUL or read back split at the "=".
bool isUsableVariableName(const QString &name)
{
    // For example, "A=B" and "" are both rejected.
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(QChar(u'\0'));
}

void insertVariable(QProcessEnvironment &env, const QString &name, const QString &value)
{
    // An unusable name only logs a warning; the run goes on without that variable.
    if (isUsableVariableName(name))
        env.insert(name, value);
    else
        qWarning().noquote() << "Environment variable skipped, unusable name:" << name;
}

// The first name in `text` that refers to a product the chosen set lacks: a reference whose name has a dot, as
// product ids have and environment variable names do not. Expanded to nothing it would change what runs (the
// missing runtime's "${id}/bin/sh" is the system's own /bin/sh).
QString missingProductReference(const QString &text, const QSet<QString> &ids)
{
    // The match is non-greedy: "${a.b}/x${c}" yields "a.b" and "c", and of these only "a.b" can
    // count as a product.
    static const QRegularExpression reference(QStringLiteral("\\$\\{(.*?)\\}"));
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name.contains(u'.') && !ids.contains(name))
            return name;
    }
    return QString();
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
    // The installed descriptor is looked up by id and by the online version, while the external
    // fallback uses the id alone.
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
    // The fragment carries the action and arguments, so URLs that differ only in their fragments
    // count as one node of the walk.
    url = url.adjusted(QUrl::RemoveFragment);
    // A cycle ends here quietly.
    if (visited.contains(url))
        return success(PVexoFile());
    visited.insert(url);

    // The caller picks the lookup: online or installed, each with the external fallback.
    const Result<PVexoFile> found = (this->*lookup)(url);
    if (found.isError()) {
        failedUrl = url;
        return found;
    }
    const PVexoFile file = found.value;
    // A missing descriptor is a success with failedUrl set. On success the returned value is
    // always null, so callers tell "missing" from "found" by failedUrl alone.
    if (!file) {
        failedUrl = url;
        return success(PVexoFile());
    }
    // Another URL brought this product already, with its dependencies.
    if (containsProduct(file->id(), list))
        return success(PVexoFile());
    // A descriptor is appended before its dependencies, so the requested product comes first in
    // the list; prepare() takes m_productId from it and createProcessLauncher() its action.
    list.append(file);

    for (const VexoFile::Dependency &dependency : file->dependencies()) {
        // Snapshots for undoing an optional branch. Suppose A depends optionally on B, and B needs
        // the missing C. The walk restores visited, list and failedUrl to their state before B, so
        // A's list has no B, and B can be walked again through another path.
        const QSet<QUrl> visitedBefore = visited;
        const QList<PVexoFile> listBefore = list;
        const QUrl failedBefore = failedUrl;
        const Result<PVexoFile> resolved
                = getVexosWithDependencies(lookup, dependency.href(), visited, list, failedUrl);
        if (resolved.isError())
            return resolved;
        if (failedUrl.isEmpty())
            continue;
        // A required dependency that is missing ends the walk with failedUrl set and the list
        // partly filled; prepare() then discards that list.
        if (!dependency.optional())
            return success(PVexoFile());
        // A missing optional dependency is forgotten with everything it brought.
        visited = visitedBefore;
        list = listBefore;
        failedUrl = failedBefore;
    }
    return success(PVexoFile());
}

Result<> VexoLauncher::prepare()
{
    // The action comes from the URL fragment's "action" query item, fully decoded; it is empty
    // when that item is absent.
    m_action = UrlUtils::getFragmentQuery(m_url).queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    m_onlineFiles.clear();
    m_onlineInstalledFiles.clear();
    m_offlineFiles.clear();
    m_message = UserMessage();
    m_hidden = false;

    QSet<QUrl> visited;
    QUrl failedUrl;
    const Result<PVexoFile> online = getOnlineVexosWithDependencies(m_url, visited, m_onlineFiles, failedUrl);
    // m_productId comes from the requested product even when the list is cleared just below.
    if (!m_onlineFiles.isEmpty())
        m_productId = m_onlineFiles.first()->id();
    if (online.isSuccess() && failedUrl.isValid()) {
        m_onlineFiles.clear();
        const QUrl missing = UrlUtils::normalize(failedUrl).adjusted(QUrl::RemoveFragment);
        qInfo().noquote() << QStringLiteral("[%1]").arg(forLog(m_url)) << "Missing product" << forLog(missing);
        m_message = UserMessage(
                tr("Aplikáciu nie je možné nainštalovať, pretože nie sú splnené všetky systémové požiadavky."),
                QString());
        const QUrl own = UrlUtils::normalize(m_url).adjusted(QUrl::RemoveFragment);
        // The product is hidden only when the missing URL is the requested one itself, that is,
        // when the URL has nothing for this platform.
        m_hidden = !own.isEmpty() && own == missing;
    } else if (online.isError()) {
        m_onlineFiles.clear();
        QString text = tr("Pri kontrole dostupnosti aktualizácie aplikácie nastala chyba.");
        const QString reason = online.findUserMessage().toString();
        if (!reason.trimmed().isEmpty())
            text += tr("\nDôvod: ") + reason;
        // The failure's own advice does not fit the sentence it now explains.
        m_message = UserMessage(text, QString());
        m_devMessage = online.trace();
        qWarning().noquote() << QStringLiteral("[%1]").arg(forLog(m_url)) << "Could not check updates:" << m_devMessage;
    }

    bool installedUnknown = false;
    for (const PVexoFile &file : std::as_const(m_onlineFiles)) {
        // The list stays parallel to m_onlineFiles: each entry holds the installed copy of the
        // same version or null. A failed lookup adds a null placeholder, and only the first
        // failure sets the message.
        const Result<PVexoFile> installed = getInstalledOrExternalVexoFileById(file->id(), file->version());
        if (installed.isError()) {
            qWarning().noquote() << installed.trace();
            m_onlineInstalledFiles.append(PVexoFile());
            // A version that may well be installed is not offered for installing: that would fail the same way.
            if (!installedUnknown) {
                installedUnknown = true;
                QString text = tr("Nepodarilo sa zistiť, či je aplikácia nainštalovaná.");
                const QString reason = installed.findUserMessage().toString();
                if (!reason.trimmed().isEmpty())
                    text += tr("\nDôvod: ") + reason;
                m_message = UserMessage(text, QString());
                m_devMessage = installed.trace();
            }
        } else {
            m_onlineInstalledFiles.append(installed.value);
        }
    }

    QSet<QUrl> installedVisited;
    QUrl notInstalled;
    // The installed walk uses its own visited set, so nothing the online walk saw is skipped here.
    const Result<PVexoFile> offline
            = getInstalledVexosWithDependencies(m_url, installedVisited, m_offlineFiles, notInstalled);
    if (m_productId.isEmpty() && !m_offlineFiles.isEmpty())
        m_productId = m_offlineFiles.first()->id();
    // An incomplete installed set is dropped. A complete one clears m_hidden, because that set can
    // still run even when the URL offers nothing for this platform.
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
    m_installedUnknown = installedUnknown;
    // Always a success: problems are left in m_message, m_devMessage and emptied lists.
    return success();
}

bool VexoLauncher::isInstalled() const
{
    // An empty online set or a list that is out of step counts as not installed; so does any entry
    // that is null or of another version.
    if (m_onlineFiles.isEmpty() || m_onlineInstalledFiles.size() != m_onlineFiles.size())
        return false;
    for (qsizetype i = 0; i < m_onlineFiles.size(); ++i) {
        const PVexoFile &installed = m_onlineInstalledFiles.at(i);
        if (!installed || installed->version() != m_onlineFiles.at(i)->version())
            return false;
    }
    return true;
}

Result<> VexoLauncher::install()
{
    const qsizetype count = m_onlineFiles.size();
    // The extra share is kept for cleanAll. With 3 files, progress reports 0, 0, 25, 50, then 75
    // before cleaning and 100 after.
    const qsizetype total = count + 1;
    m_progress(true, QString(), 0);
    for (qsizetype i = 0; i < count; ++i) {
        m_progress(true, QString(), int(100 * i / total));
        // Entries that are already installed are skipped.
        if (i < m_onlineInstalledFiles.size() && m_onlineInstalledFiles.at(i))
            continue;
        const PVexoFile &file = m_onlineFiles.at(i);
        const Result<PVexoFile> installed = InstallationManager::instance()->installProduct(
                file, m_progress, [](QString, ProgressCallback) { return success(); });
        if (installed.isError() || !installed.value) {
            // A success without a descriptor counts as a failure too.
            return failure(LOC, QStringLiteral("Installation failed: ") + file->id(), installed);
        }
        // The list is padded so that index i exists before it is set.
        while (m_onlineInstalledFiles.size() <= i)
            m_onlineInstalledFiles.append(PVexoFile());
        m_onlineInstalledFiles[i] = installed.value;
    }
    m_progress(true, QString(), int(100 * count / total));
    // A failed clean-up leaves the store as it was; the product is installed all the same.
    InstallationManager::instance()->cleanAll(m_progress);
    m_progress(true, QString(), 100);
    return success();
}

Result<QSharedPointer<ProcessLauncher>> VexoLauncher::createProcessLauncher(bool offline, const QStringList &extraArgs)
{
    using Launcher = QSharedPointer<ProcessLauncher>;
    // Offline runs the installed set, while online runs the installed copies of the online
    // versions.
    const QList<PVexoFile> files = offline ? m_offlineFiles : m_onlineInstalledFiles;
    if (files.isEmpty())
        return failure<Launcher>(LOC, QStringLiteral("No VEXO files."));
    // Running online is asked for only once every version is installed; a gap must not be read as a descriptor.
    for (const PVexoFile &file : files) {
        if (!file)
            return failure<Launcher>(LOC, QStringLiteral("A VEXO file of the chosen set is not installed."));
    }

    // The fragment's "arg" values come first and extraArgs after them; forwarded arguments index
    // into this combined list.
    QStringList args = UrlUtils::getFragmentQuery(m_url).allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded);
    args += extraArgs;

    VexoManager::instance()->clearCache();
    InstallationManager::instance()->clearCache();

    // The child's environment starts from the launcher's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString pathList;
    QString classPath;
    QString vexoPathList;
    for (const PVexoFile &file : files) {
        const QString dir = QDir::toNativeSeparators(file->instalationDir());
        // Each product id becomes a variable that holds its installation folder, so an action's
        // reference to that id can expand to the folder.
        insertVariable(env, file->id(), dir);
        pathList += dir + u':';
        classPath += dir + QStringLiteral("/*:");
        const QUrl location = file->href();
        // A descriptor that is not a local file still adds an empty entry, which keeps the
        // positions in KV2_VEXO_PATH in step with those in KV2_PATH.
        vexoPathList += (location.isLocalFile() ? QDir::toNativeSeparators(location.toLocalFile()) : QString()) + u':';
    }
    // With folders "/a" and "/b", KV2_PATH is "/a:/b"; files is never empty here, so a trailing
    // separator is always there to chop.
    pathList.chop(1);
    vexoPathList.chop(1);

    env.insert(QStringLiteral("KV2_URL"), m_url.toString());
    if (!m_onlineFiles.isEmpty()) {
        // These two variables describe the requested online product and are set even for an
        // offline run when an online set was found.
        env.insert(QStringLiteral("KV2_UPDATE_URL"), m_onlineFiles.first()->href().toString());
        env.insert(QStringLiteral("KV2_VERSION"), m_onlineFiles.first()->version().toString());
    }
    env.insert(QStringLiteral("KV2_OFFLINE"), offline ? QStringLiteral("true") : QStringLiteral("false"));
    env.insert(QStringLiteral("KV2_PATH"), pathList);
    env.insert(QStringLiteral("KV2_VEXO_PATH"), vexoPathList);
    env.insert(QStringLiteral("CLASSPATH"), classPath);
    env.insert(QStringLiteral("KV2_LIST_SEPARATOR"), QStringLiteral(":"));

    // The action and the working directory come from the requested product, the first entry of the
    // set.
    const PVexoFile &first = files.first();
    const QList<VexoFile::Action> actions = first->actions();
    if (actions.isEmpty())
        return failure<Launcher>(LOC, QStringLiteral("No actions defined."));
    const QString workingDir = first->instalationDir();

    const VexoFile::Action *chosen = nullptr;
    // A blank action picks the first one; a named action must match an id exactly.
    if (m_action.trimmed().isEmpty()) {
        chosen = &actions.first();
    } else {
        for (const VexoFile::Action &candidate : actions) {
            if (candidate.id() == m_action) {
                chosen = &candidate;
                break;
            }
        }
    }
    if (!chosen)
        return failure<Launcher>(LOC, QStringLiteral("Unknown or unavailable action: \"%1\".").arg(m_action));

    QSet<QString> ids;
    for (const PVexoFile &file : files)
        ids.insert(file->id());
    QStringList texts{ chosen->path() };
    for (const VexoFile::Argument &argument : chosen->arguments())
        texts.append(argument.value());
    const QMap<QString, QString> chosenVariables = chosen->enviromentVariables();
    for (auto it = chosenVariables.cbegin(); it != chosenVariables.cend(); ++it)
        texts << it.key() << it.value();
    // Every text is checked before any expansion, so a missing product fails the whole launch
    // instead of expanding to nothing.
    for (const QString &text : std::as_const(texts)) {
        const QString missing = missingProductReference(text, ids);
        if (!missing.isEmpty())
            return failure<Launcher>(LOC,
                    QStringLiteral("The action \"%1\" refers to the product \"%2\", which is not among the products "
                                   "it runs with.")
                            .arg(chosen->id(), missing));
    }

    // Each text is expanded once: a value put in by a reference is never read for references again.
    QStringList arguments;
    for (const VexoFile::Argument &argument : chosen->arguments()) {
        if (!argument.isForwardArguments()) {
            // At this point the environment does not yet hold the action's own variables, so
            // arguments cannot refer to them.
            arguments.append(PlatformUtils::resolveVariables(argument.value(), env));
            continue;
        }
        // The forwarded range is clamped. With 3 arguments, from 1 to 10 forwards the arguments at
        // indices 1 and 2; when from is greater than to, nothing is forwarded.
        const qsizetype from = qMax(0, argument.from());
        const qsizetype to = qMin<qsizetype>(argument.to(), args.size() - 1);
        for (qsizetype i = from; i <= to; ++i)
            arguments.append(args.at(i));
    }

    const QMap<QString, QString> variables = chosen->enviromentVariables();
    // Variables go in key order, and each one is expanded against the environment as it stands, so
    // it can see the variables inserted before it.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        insertVariable(env, PlatformUtils::resolveVariables(it.key(), env),
                PlatformUtils::resolveVariables(it.value(), env));
    }

    // The program is expanded last, so it can refer to any of the action's variables.
    const QString program = PlatformUtils::resolveVariables(chosen->path(), env);
    // The ProcessLauncher has no parent; the shared pointer alone owns it.
    return success(Launcher(new ProcessLauncher(workingDir, program, arguments, env, nullptr)));
}
