#pragma once

#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace kavlo::test {

// While it lives, answers every modal box of type T that comes up (rejects it) and notes its main and
// informative texts (labels "lblText" and "lblInformativeText"). Unlike whenModal it ends with its scope, so
// a test that expects no box leaves nothing behind for the next one.
template <typename T> class ModalWatch
{
public:
    ModalWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            auto *box = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++count;
            if (auto *label = box->template findChild<QLabel *>(QStringLiteral("lblText")))
                text = label->text();
            if (auto *label = box->template findChild<QLabel *>(QStringLiteral("lblInformativeText")))
                info = label->text();
            box->reject();
        });
        m_timer.start(20);
    }

    int count = 0;
    QString text;
    QString info;

private:
    QTimer m_timer;
};

} // namespace kavlo::test
