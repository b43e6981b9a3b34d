/*
 * Builds the product records a launch offers, and registers the launch value types with Qt's
 * meta-type system by name, so that queued signals between the launch worker's thread and the
 * windows can copy them.
 */
#include "launchcontroller.h"

#include "kavloexitcode.h"

// Each argument is taken by value and moved into its field, so a caller passing temporaries causes
// no second copy.
LaunchController::ProductInfo::ProductInfo(QString productId, QString productName, QString productVendor,
        QVersionNumber newVersion, QUrl location, bool external, QUrl releaseNotes, QString notes)
    : m_productId(std::move(productId)),
      m_productName(std::move(productName)),
      m_productVendor(std::move(productVendor)),
      m_newVersion(std::move(newVersion)),
      m_location(std::move(location)),
      m_external(external),
      m_releaseNotes(std::move(releaseNotes)),
      m_notes(std::move(notes))
{ }

void LaunchController::registerMetaTypes()
{
    qRegisterMetaType<LaunchController::LaunchInfo>("LaunchController::LaunchInfo");
    qRegisterMetaType<QList<LaunchController::LaunchInfo>>("QList<LaunchController::LaunchInfo>");
    qRegisterMetaType<LaunchController::ConfirmationResponse>("LaunchController::ConfirmationResponse");
    qRegisterMetaType<LaunchController::AutoConfirmation>("LaunchController::AutoConfirmation");
    qRegisterMetaType<LaunchController::ProductInfo>("LaunchController::ProductInfo");
    // The exit code is registered with the launch values so that it too can travel in queued
    // signals.
    qRegisterMetaType<KavloExitCode>("KavloExitCode");
}
