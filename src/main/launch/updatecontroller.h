#pragma once

#include "foundation/usermessage.h"
#include "launch/kavloexitcode.h"
#include "launch/launchcontroller.h"

#include <QObject>
#include <QString>

class QThread;
class UpdateControllerWorker;

// Drives one self-update check from the GUI thread: owns a worker thread with an UpdateControllerWorker and
// talks to it by queued signals only. The window calls launch() once and, after confirmationRequired,
// confirm() once; the run ends with finished.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    explicit UpdateController(QObject *parent = nullptr);
    // Stops the worker thread and waits for it without time limit.
    ~UpdateController() override;

public slots:
    void launch();
    void confirm(bool allow);
    // Asks the worker thread to stop; an installation polls it.
    void interrupt();

signals:
    void confirmationRequired(LaunchController::ProductInfo productInfo);
    void finished(KavloExitCode kvExitCode, QString devMessage, UserMessage userMessage);
    void progress(bool overall, QString text, double progress);

    void _invokeWorkerLaunch();
    void _invokeWorkerConfirm(bool allow);

private slots:
    void onWorkerConfirmationRequired(LaunchController::ProductInfo productInfo);
    void onWorkerFinished(KavloExitCode kvExitCode, QString devMessage, UserMessage userMessage);
    void onWorkerProgress(bool overall, QString text, int pct);

private:
    QThread *m_thread = nullptr;
    UpdateControllerWorker *m_worker = nullptr;
};
