#pragma once

#include "usermessage.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// Drives one launch request. So far it holds the values a launch passes between its worker thread and the
// windows; they cross threads as copies in queued signals.
class LaunchController
{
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

    // Registers the launch values and KavloExitCode under their names, as queued connections by name need.
    // Safe to call from any thread, any number of times.
    static void registerMetaTypes();
};

Q_DECLARE_METATYPE(LaunchController::ConfirmationResponse)
Q_DECLARE_METATYPE(LaunchController::AutoConfirmation)
Q_DECLARE_METATYPE(LaunchController::ProductInfo)
Q_DECLARE_METATYPE(LaunchController::LaunchInfo)
