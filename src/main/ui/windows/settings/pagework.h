#pragma once

#include "foundation/lambdaworker.h"

#include <QVariant>
#include <functional>

class QWidget;

// Runs `work` with `data` on a worker thread of its own for a settings page. The page's progress dialog,
// titled `title`, is window-modal, so nothing else of the window takes input meanwhile; cancelling it
// interrupts the work. `finished` gets the worker's value on the GUI thread unless the page is gone; then the
// controller and the dialog are released. `running` counts the page's runs under way: it is raised here and
// lowered once `finished` has returned, and must outlive the run (a member of the page, whose window does not
// close while it is above 0).
void runPageWork(QWidget *page, const QString &title, LambdaWorker::Function work, const QVariant &data,
        std::function<void(QVariant)> finished, int &running);
