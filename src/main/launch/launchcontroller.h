#pragma once

#include "foundation/usermessage.h"
#include "launch/kavloexitcode.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>
#include <optional>

class LaunchControllerWorker;
class QThread;

// Drives one launch request from the GUI thread: the URIs are resolved into candidates on a worker thread of
// its own, the window answers the offer through confirm(), and the chosen application is installed if asked,
// started and watched there. The two sides talk only through queued signals carrying copies of the values
// below. Destroying the controller stops the thread; an application still running is ended with it.
class LaunchController : public QObject
{
    Q_OBJECT

public:
    // The user's answer to a launch offer.
    enum class ConfirmationResponse : int {
        Run = 0,
        RunOffline = 1,
        InstallAndRun = 2,
        Cancel = 3,
    };

    // The answer remembered for a launch request; stored as its integer, Ask never (storing it forgets).
    enum class AutoConfirmation : int {
        Ask = 0,
        Run = 1,
        RunOffline = 2,
    };

    // One product as offered to the user, complete when constructed.
    class ProductInfo
    {
    public:
        ProductInfo() = default;
        ProductInfo(QString productId, QString productName, QString productVendor, QVersionNumber newVersion,
                QUrl location, bool external, QUrl releaseNotes, QString notes);

        QString productId() const { return m_productId; }
        QString productName() const { return m_productName; }
        QString productVendor() const { return m_productVendor; }
        QVersionNumber newVersion() const { return m_newVersion; }
        QUrl location() const { return m_location; }
        bool external() const { return m_external; }
        QUrl releaseNotes() const { return m_releaseNotes; }
        QString notes() const { return m_notes; }

    private:
        QString m_productId;
        QString m_productName;
        QString m_productVendor;
        QVersionNumber m_newVersion;
        QUrl m_location;
        bool m_external = false;
        QUrl m_releaseNotes;
        QString m_notes;
    };

    // One launch candidate: a product URL of the request with what its resolver found.
    class LaunchInfo
    {
    public:
        LaunchInfo() = default;

        // Position of the candidate's URI in the request, and of its resolver in the worker's list; -1 for none.
        int getLaunchIndex() const { return m_launchIndex; }
        void setLaunchIndex(int launchIndex) { m_launchIndex = launchIndex; }
        QString name() const { return m_name; }
        void setName(const QString &name) { m_name = name; }
        const QUrl &url() const { return m_url; }
        void setUrl(const QUrl &url) { m_url = url; }
        QString productId() const { return m_productId; }
        void setProductId(const QString &productId) { m_productId = productId; }
        AutoConfirmation autoConfirmation() const { return m_autoConfirmation; }
        void setAutoConfirmation(const AutoConfirmation &autoConfirmation) { m_autoConfirmation = autoConfirmation; }
        // The product first, then its dependencies.
        QList<ProductInfo> products() const { return m_products; }
        void setProducts(const QList<ProductInfo> &products) { m_products = products; }
        bool installed() const { return m_installed; }
        void setInstalled(bool installed) { m_installed = installed; }
        bool installationAvailable() const { return m_installationAvailable; }
        void setInstallationAvailable(bool available) { m_installationAvailable = available; }
        bool offlineAvailable() const { return m_offlineAvailable; }
        void setOfflineAvailable(bool available) { m_offlineAvailable = available; }
        // Why checking or installing the candidate is not possible; empty when there is nothing to say.
        UserMessage message() const { return m_message; }
        void setMessage(const UserMessage &message) { m_message = message; }

    private:
        int m_launchIndex = -1;
        QString m_name;
        QUrl m_url;
        QString m_productId;
        AutoConfirmation m_autoConfirmation = AutoConfirmation::Ask;
        QList<ProductInfo> m_products;
        bool m_installed = false;
        bool m_installationAvailable = false;
        bool m_offlineAvailable = false;
        UserMessage m_message;
    };

    // An answer that a remembered choice gives without asking anybody.
    struct RememberedAnswer
    {
        // The deciding candidate's position in the list.
        qsizetype index = -1;
        ConfirmationResponse response = ConfirmationResponse::Cancel;
        AutoConfirmation autoConfirmation = AutoConfirmation::Ask;
    };

    // The answer of the first candidate, in list order, that has products and whose remembered choice fits its
    // state: installed with Run or RunOffline remembered runs it (remembering that choice); not installed, with
    // an offline set, no installation available and RunOffline remembered runs it offline. None when the user
    // has to be asked. Needs no widget: a launch decided this way builds no offer.
    static std::optional<RememberedAnswer> rememberedAnswer(const QList<LaunchInfo> &launchInfos);

    // Registers the launch values and KavloExitCode under their names, as queued connections by name need.
    // Safe to call from any thread, any number of times.
    static void registerMetaTypes();

    explicit LaunchController(QObject *parent = nullptr);
    ~LaunchController() override;

signals:
    // The candidates to offer, possibly none; answer each request with one confirm().
    void confirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos);
    // The application's process has started.
    void launched();
    // The launch is over, exactly once. `appExitCode` is the application's own code when `kvExitCode` is
    // Success, else 0; `devMessage` is for the log, `userTitle` and `userMessage` for an error box.
    void finished(
            KavloExitCode kvExitCode, int appExitCode, QString devMessage, QString userTitle, UserMessage userMessage);
    void progress(bool overall, QString text, double pct);

    void _invokeWorkerLaunch(const QStringList &uris, const QStringList &args);
    void _invokeWorkerConfirm(LaunchController::LaunchInfo launchInfo, LaunchController::ConfirmationResponse response,
            LaunchController::AutoConfirmation autoConfirmation);

public slots:
    // `uris` are the launcher's positional arguments before the first "--", `args` those after it.
    void launch(const QStringList &uris, const QStringList &args);
    // Only the candidate's launch index is used: a default LaunchInfo cancels.
    void confirm(LaunchController::LaunchInfo launchInfo, LaunchController::ConfirmationResponse response,
            LaunchController::AutoConfirmation autoConfirmation);
    // Asks the worker to stop; it notices only while installing or cleaning the store.
    void interrupt();

    void onWorkerConfirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos);
    void onWorkerLaunched();
    void onWorkerFinished(
            KavloExitCode kvExitCode, int appExitCode, QString devMessage, QString userTitle, UserMessage userMessage);
    void onWorkerProgress(bool overall, QString text, int pct);

private:
    QThread *m_thread = nullptr;
    LaunchControllerWorker *m_worker = nullptr;
};

Q_DECLARE_METATYPE(LaunchController::ConfirmationResponse)
Q_DECLARE_METATYPE(LaunchController::AutoConfirmation)
Q_DECLARE_METATYPE(LaunchController::ProductInfo)
Q_DECLARE_METATYPE(LaunchController::LaunchInfo)
