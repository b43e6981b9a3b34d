/*
 * Runs a launch on the controller's worker thread in two steps. launch() turns each URI into a
 * VexoLauncher resolver, prepares it, and emits one LaunchInfo per visible resolver, with the
 * answer remembered for this set of product ids applied from the database. confirm() takes the
 * chosen resolver out of the list, drops the others and the descriptor caches, then installs if
 * asked, remembers the answer and starts the application through a ProcessLauncher whose signals
 * are relayed. m_launchers, m_confirmationContext and m_stored carry state from launch() to
 * confirm(); a confirm() without a preceding launch() finds no resolvers and cancels.
 */
#include "launch/launchcontrollerworker.h"

#include "foundation/database.h"
#include "foundation/interruptedexception.h"
#include "install/installationmanager.h"
#include "launch/processlauncher.h"
#include "launch/vexolauncher.h"
#include "network/urlutils.h"
#include "network/vexomanager.h"

namespace {

LaunchController::ProductInfo productInfo(const PVexoFile &file)
{
    return LaunchController::ProductInfo(file->id(), file->name(), file->vendor(), file->version(), file->href(),
            file->isExternal(), file->releaseNotes(), file->notes());
}

} // namespace

// The callback emits progress on whichever thread calls it; resolvers and the store's cleaning
// receive it, and the controller gets it queued.
LaunchControllerWorker::LaunchControllerWorker()
    : m_progressCallback([this](bool overall, QString text, int pct) { emit progress(overall, text, pct); })
{ }

// Out of line, where ProcessLauncher and VexoLauncher are complete.
LaunchControllerWorker::~LaunchControllerWorker() = default;

void LaunchControllerWorker::launch(const QStringList &urls, const QStringList &args)
{
    // Kept for createProcessLauncher() in run(), which comes in a later call.
    m_args = args;
    for (const QString &uri : urls) {
        const QUrl url = UrlUtils::fromUserInput(uri);
        // An invalid URI ends the request at once with UnknownError, and no candidates are
        // offered.
        if (!url.isValid()) {
            emit finished(KavloExitCode::UnknownError, 0, QStringLiteral("Invalid URL: \"%1\"").arg(uri),
                    tr("Nepodarilo sa spustiť aplikáciu."), UserMessage());
            return;
        }
        m_launchers.append(QSharedPointer<VexoLauncher>::create(url, m_progressCallback));
    }

    QList<LaunchController::LaunchInfo> candidates;
    // The launch index is the resolver's position in m_launchers, kept even when hidden resolvers
    // leave gaps: with three URIs and the second hidden, the candidates carry indices 0 and 2.
    for (qsizetype i = 0; i < m_launchers.size(); ++i) {
        const QSharedPointer<VexoLauncher> &resolver = m_launchers.at(i);
        // What went wrong lies in the resolver's message and flags, which the candidate shows.
        resolver->prepare();
        if (resolver->isHidden())
            continue;

        const QList<PVexoFile> online = resolver->getOnlineVexoFiles();
        // Online descriptors are preferred; offline ones describe the candidate only when none was
        // found online.
        const QList<PVexoFile> &described = online.isEmpty() ? resolver->getOfflineVexoFiles() : online;
        QList<LaunchController::ProductInfo> products;
        for (const PVexoFile &file : described)
            products.append(productInfo(file));

        LaunchController::LaunchInfo info;
        info.setLaunchIndex(int(i));
        info.setName(resolver->getProductName());
        info.setUrl(resolver->getProductUrl());
        info.setProductId(resolver->getProuctId());
        info.setProducts(products);
        info.setInstalled(resolver->isInstalled());
        info.setInstallationAvailable(resolver->isInstallationAvailable());
        info.setOfflineAvailable(resolver->isOfflineAvailable());
        info.setMessage(resolver->getMessage());
        info.setAutoConfirmation(LaunchController::AutoConfirmation::Ask);
        candidates.append(info);
    }

    // The non-empty product ids, in candidate order, form the key under which the answer is loaded
    // here and saved in rememberChoice().
    m_confirmationContext.clear();
    for (const LaunchController::LaunchInfo &info : std::as_const(candidates)) {
        if (!info.productId().isEmpty())
            m_confirmationContext.append(info.productId());
    }

    const QPair<QString, LaunchController::AutoConfirmation> remembered
            = Database::instance()->loadConfirmation(m_confirmationContext);
    // Kept so that rememberChoice() can skip writing the same answer again.
    m_stored = remembered;
    if (remembered.second != LaunchController::AutoConfirmation::Ask) {
        for (LaunchController::LaunchInfo &info : candidates) {
            // The stored answer applies to every candidate with the stored product id; the others
            // keep Ask.
            if (info.productId() == remembered.first)
                info.setAutoConfirmation(remembered.second);
        }
    }
    emit confirmationRequired(candidates);
}

void LaunchControllerWorker::confirm(LaunchController::LaunchInfo launchInfo,
        LaunchController::ConfirmationResponse response, LaunchController::AutoConfirmation autoConfirmation)
{
    // An InterruptedException thrown anywhere below ends the launch as cancelled rather than as an
    // error.
    try {
        confirmChosen(launchInfo, response, autoConfirmation);
    } catch (const InterruptedException &) {
        finishCancelled();
    }
}

void LaunchControllerWorker::confirmChosen(const LaunchController::LaunchInfo &launchInfo,
        LaunchController::ConfirmationResponse response, LaunchController::AutoConfirmation autoConfirmation)
{
    const int index = launchInfo.getLaunchIndex();
    // A default LaunchInfo has index -1 and lands here; resolvers and caches are released before
    // cancelling, just as for a real choice.
    if (index < 0 || index >= m_launchers.size()) {
        m_launchers.clear();
        VexoManager::instance()->clearCache();
        InstallationManager::instance()->clearCache();
        finishCancelled();
        return;
    }

    // From here on the chosen resolver holds the only descriptors of this launch, and with them the use locks.
    const QSharedPointer<VexoLauncher> resolver = m_launchers.at(index);
    m_launchers.clear();
    VexoManager::instance()->clearCache();
    InstallationManager::instance()->clearCache();

    switch (response) {
    case LaunchController::ConfirmationResponse::Run:
        rememberChoice(resolver, autoConfirmation);
        run(resolver, false, true);
        break;
    case LaunchController::ConfirmationResponse::RunOffline:
        rememberChoice(resolver, autoConfirmation);
        run(resolver, true, true);
        break;
    case LaunchController::ConfirmationResponse::InstallAndRun: {
        // A failed installation finishes with an error and remembers nothing; Cancel likewise
        // leaves the stored answer unchanged.
        const Result<> installed = resolver->install();
        if (installed.isError()) {
            finishWithError(tr("Inštalácia aplikácie zlyhala."), installed.findUserMessage(), installed);
            return;
        }
        rememberChoice(resolver, autoConfirmation);
        // Installing has cleaned the store already.
        run(resolver, false, false);
        break;
    }
    case LaunchController::ConfirmationResponse::Cancel:
    default: finishCancelled(); break;
    }
}

void LaunchControllerWorker::rememberChoice(
        const QSharedPointer<VexoLauncher> &resolver, LaunchController::AutoConfirmation choice)
{
    const QString productId = resolver->getProuctId();
    // Ask forgets a choice remembered earlier for the same request. A choice stored already is not written
    // again: every write waits for the disk, and a warm launch repeats the stored one.
    if (productId.isEmpty()
            || (choice != LaunchController::AutoConfirmation::Ask && m_stored.first == productId
                    && m_stored.second == choice))
        return;
    // Example: with m_stored = ("p", Run), confirming Run for p writes nothing, RunOffline
    // overwrites it, and Ask writes Ask, forgetting the choice.
    Database::instance()->saveConfirmation(m_confirmationContext, productId, choice);
}

void LaunchControllerWorker::finishCancelled()
{
    emit finished(KavloExitCode::CancelledByUser, 0, QString(), QString(), UserMessage());
}

void LaunchControllerWorker::run(QSharedPointer<VexoLauncher> resolver, bool offline, bool clean)
{
    // Cleaning may throw InterruptedException, which confirm() turns into a cancel.
    if (clean)
        InstallationManager::instance()->cleanAllIfNeeded(m_progressCallback);

    const Result<QSharedPointer<ProcessLauncher>> built = resolver->createProcessLauncher(offline, m_args);
    if (built.isError()) {
        finishWithError(tr("Nepodarilo sa spustiť aplikáciu."), built.findUserMessage(), built);
        return;
    }

    // Held in members so that the resolver, with its descriptors and use locks, and the process
    // launcher outlive this call.
    m_processLauncher = built.value;
    m_launcher = resolver;
    // Both live on this thread: the relays are direct, and finished comes only when the application has ended.
    connect(m_processLauncher.data(), &ProcessLauncher::started, this, &LaunchControllerWorker::launched);
    // Signal-to-signal connections: started is re-emitted as launched, and finished is passed on
    // with the process launcher's arguments.
    connect(m_processLauncher.data(), &ProcessLauncher::finished, this, &LaunchControllerWorker::finished);
    m_processLauncher->launch();
}

void LaunchControllerWorker::finishWithError(QString title, UserMessage userMessage, ResultBase result)
{
    // Every error here is UnknownError with application code 0, and the result's trace becomes the
    // log message.
    emit finished(KavloExitCode::UnknownError, 0, result.trace(), title, userMessage);
}
