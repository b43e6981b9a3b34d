/*
 * Starts a settings page's background job behind a window-modal progress dialog, then uses the
 * controller's finished callback to hand the result back to the page and release the controller
 * and the dialog.
 */
#include "ui/windows/settings/pagework.h"

#include "foundation/workercontroller.h"
#include "ui/dialogs/progressdialog.h"

#include <QPointer>
#include <QWidget>

void runPageWork(QWidget *page, const QString &title, LambdaWorker::Function work, const QVariant &data,
        std::function<void(QVariant)> finished, int &running)
{
    auto *dialog = new ProgressDialog(page);
    dialog->setTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    auto *controller = new WorkerController(new LambdaWorker(std::move(work)), dialog);
    ++running;
    controller->start(data);
    // The finished report arrives as a queued signal, so registering after the start loses nothing.
    QPointer<QWidget> guard(page);
    QPointer<ProgressDialog> dialogGuard(dialog);
    int *counter = &running;
    controller->setFinishedCallback([guard, dialogGuard, controller, counter, finished](QVariant value) {
        // The counter lives in the page, so it is lowered only while the guard shows the page
        // exists; the controller and dialog are released either way.
        if (guard) {
            finished(value);
            --*counter;
        }
        controller->deleteLater();
        if (dialogGuard)
            dialogGuard->deleteLater();
    });
}
