#pragma once

#include <QApplication>
#include <QTimer>

namespace kavlo::test {

// Waits, from the event loop, until a visible modal dialog of type T is up, then runs `act` on it once. For
// dialogs that the code under test opens with exec().
template <typename T, typename F> void whenModal(F act)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start(20);
}

} // namespace kavlo::test
