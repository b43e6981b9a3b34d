#include "mainqueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velto2sf {

// The main thread's event loop of the process's application object plays the main queue.
void MainQueue::async(std::function<void()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    Q_ASSERT(application);
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace velto2sf
