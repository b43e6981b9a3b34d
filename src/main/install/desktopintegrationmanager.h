#pragma once

#include "descriptor/vexofile.h"
#include "foundation/progresscallback.h"
#include "foundation/result.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class DesktopIntegrationManagerPrivate;

// Application-bundle shortcuts of installed products: the bundles a version ships in
// "integrations/mac/Applications" and "integrations/mac/Desktop" are copied into the user's Applications
// folder and onto the Desktop. A shortcut belongs to a product only through the marker files in its
// "Contents/Resources"; entries without one of our markers are the user's and are never replaced or removed.
class DesktopIntegrationManager : public QObject
{
    Q_OBJECT

public:
    explicit DesktopIntegrationManager(QObject *parent = nullptr);
    ~DesktopIntegrationManager() override;

    // Copies the marked bundles of an installed version (its installation folder set).
    Result<> install(PVexoFile file);
    // Removes every shortcut of the product from both folders.
    Result<> uninstall(const QString &id);
    // Removes the shortcuts of every product not in `keep`; true when every removal tried succeeded.
    bool cleanAll(QSet<QString> keep, ProgressCallback progress);

    static QString createProgId(QString id);

    QString resolveVariables(QString text);
    void updateVariables(const QString &productId, const QString &productDir);

    // The launcher's own product id, the prefix of every marker.
    static const QString LauncherId;

private:
    void fillEnvironment();

    // The platform part: where shortcuts go and how a bundle is placed there.
    std::unique_ptr<DesktopIntegrationManagerPrivate> d;
    QProcessEnvironment m_environment;
};
