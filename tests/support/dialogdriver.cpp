#include "dialogdriver.h"

#include "whenmodal.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace kavlo::test {

void actOn(QDialog *dialog, const QString &action)
{
    if (!QTest::qWaitForWindowExposed(dialog)) {
        QTest::qFail("the dialog was not shown", __FILE__, __LINE__);
        return;
    }
    // A dialog over another one is not always activated by the platform on its own.
    if (!dialog->isActiveWindow()) {
        dialog->activateWindow();
        // Keys are sent to a widget directly, so they arrive also when the platform refuses.
        static_cast<void>(QTest::qWaitForWindowActive(dialog, 1000));
    }
    if (action == QLatin1String("Return") || action == QLatin1String("Escape")) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != dialog)
            focus = dialog;
        QTest::keyClick(focus, action == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
    } else if (action == QLatin1String("close")) {
        dialog->windowHandle()->close();
    } else {
        auto *button = dialog->findChild<QPushButton *>(action);
        if (!button || !button->isVisible()) {
            QTest::qFail(qPrintable(QStringLiteral("no visible button ") + action), __FILE__, __LINE__);
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

int execWith(QDialog &dialog, const QString &action)
{
    whenModal<QDialog>([&dialog, action](QDialog *shown) {
        if (shown != &dialog)
            return;
        actOn(shown, action);
        // A dialog that ignored the action is ended here, so that the test does not hang.
        QTimer::singleShot(200, shown, [shown] {
            if (shown->isVisible())
                shown->done(-1);
        });
    });
    return dialog.exec();
}

QWidget *focusWhenShown(QDialog &dialog)
{
    QWidget *focus = nullptr;
    whenModal<QDialog>([&focus](QDialog *shown) {
        if (!QTest::qWaitForWindowActive(shown))
            QTest::qFail("the dialog did not become active", __FILE__, __LINE__);
        focus = QApplication::focusWidget();
        shown->done(0);
    });
    dialog.exec();
    return focus;
}

} // namespace kavlo::test
