#pragma once

#include "foundation/progresscallback.h"
#include "foundation/resultbase.h"
#include "foundation/usermessage.h"
#include "launch/kavloexitcode.h"
#include "launch/launchcontroller.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ProcessLauncher;
class VexoLauncher;

// The launch controller's work on its own thread: resolves the request's URIs into candidates, applies the
// remembered choice, and after the answer installs, cleans, builds the application's process and starts it.
// It keeps the chosen resolver and the process object until it is destroyed, so the use locks of the running
// versions hold while the application runs.
class LaunchControllerWorker : public QObject
{
    Q_OBJECT

public:
    LaunchControllerWorker();
    ~LaunchControllerWorker() override;

    // Starts the application from the resolver: cleans the store first when `clean`, `offline` runs the
    // installed set instead of the installed copies of the online set.
    void run(QSharedPointer<VexoLauncher> resolver, bool offline, bool clean);
    void finishWithError(QString title, UserMessage userMessage, ResultBase result);

signals:
    void confirmationRequired(const QList<LaunchController::LaunchInfo> &launchInfos);
    void launched();
    void finished(KavloExitCode kvExitCode, int appExitCode, QString devMessage, QString titleMessage,
            UserMessage userMessage);
    void progress(bool overall, QString text, int pct);

public slots:
    void launch(const QStringList &urls, const QStringList &args);
    void confirm(LaunchController::LaunchInfo launchInfo, LaunchController::ConfirmationResponse response,
            LaunchController::AutoConfirmation autoConfirmation);

private:
    void confirmChosen(const LaunchController::LaunchInfo &launchInfo, LaunchController::ConfirmationResponse response,
            LaunchController::AutoConfirmation autoConfirmation);
    void rememberChoice(const QSharedPointer<VexoLauncher> &resolver, LaunchController::AutoConfirmation choice);
    void finishCancelled();

    QStringList m_args;
    QList<QSharedPointer<VexoLauncher>> m_launchers;
    ProgressCallback m_progressCallback;
    QStringList m_confirmationContext;
    // The choice stored for the context when the candidates were made: (product id, choice), or Ask.
    QPair<QString, LaunchController::AutoConfirmation> m_stored{ QString(), LaunchController::AutoConfirmation::Ask };
    QSharedPointer<ProcessLauncher> m_processLauncher;
    QSharedPointer<VexoLauncher> m_launcher;
};
