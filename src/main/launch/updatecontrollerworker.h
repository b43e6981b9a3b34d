#pragma once

#include "descriptor/vexofile.h"
#include "foundation/progresscallback.h"
#include "foundation/result.h"
#include "foundation/usermessage.h"
#include "launch/kavloexitcode.h"
#include "launch/launchcontroller.h"

#include <QObject>
#include <QString>
#include <QStringList>

// One check for a newer launcher on the update controller's thread: reads the update repository, fetches the
// launcher's signed descriptor from the first URL that yields one, checks its publisher, id and version, offers
// it and, once accepted, installs it through the product store, whose post-install step hands the unpacked
// bundle to its own installer.
class UpdateControllerWorker : public QObject
{
    Q_OBJECT

public:
    explicit UpdateControllerWorker(QObject *parent = nullptr);

    // The repository's URLs in document order: the configuration folder's "repository.xml" when it opens (even
    // when it lists none), else the built-in list. Reading stops at the first XML error; never a failure.
    static QStringList loadRepository();

    // The post-install step of a launcher update: runs the first bundle (".app", any letter case, by plain
    // name order) of the unpacked `folder` as headless installer and waits for it without time limit. On
    // failure the installer writes its error text, a NUL and the developer message to standard output.
    static Result<> runInstaller(QString folder, ProgressCallback progress);

public slots:
    // Ends in confirmationRequired (a newer version is offered) or finished.
    void launch();
    // The answer to the offer; ends in finished.
    void confirm(bool allow);

signals:
    void confirmationRequired(LaunchController::ProductInfo productInfo);
    void finished(KavloExitCode kvExitCode, QString devMessage, UserMessage userMessage);
    void progress(bool overall, QString text, int pct);

private:
    bool checkVendor(const PVexoFile &file) const;
    Result<> install();
    void finishWithError(const UserMessage &userMessage, const ResultBase &result);

    ProgressCallback m_progress;
    // What launch fetched; confirm installs it.
    Result<PVexoFile> m_fetched;
};
