/*
 * The callbacks live in file-level globals, so a later call replaces them for any watcher already
 * running. The watcher is started through a queued call, either at once or from a pre-routine when
 * the application object is constructed.
 */
#include "fatalboxcloser.h"

#include "ui/dialogs/errordialog.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>

namespace kavlo::test {

namespace {
std::function<void()> g_onShown;
std::function<bool()> g_readyToClose;

void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QList<ErrorDialog *> visibleBoxes()
{
    QList<ErrorDialog *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<ErrorDialog *>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

void watch()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto seen = std::make_shared<bool>(false);
    // Polls every 50 ms. The shared flag makes onShown run once per watcher. Only the first
    // visible box is printed and rejected, and the timer then stops, so a second box stays open.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen] {
        const QList<ErrorDialog *> boxes = visibleBoxes();
        if (boxes.isEmpty())
            return;
        if (!*seen) {
            *seen = true;
            if (g_onShown)
                g_onShown();
        }
        if (g_readyToClose && !g_readyToClose())
            return;
        ErrorDialog *box = boxes.first();
        print(QStringLiteral("box title=") + box->windowTitle());
        print(QStringLiteral("box text=") + box->findChild<QLabel *>(QStringLiteral("lblText"))->text());
        print(QStringLiteral("box info=") + box->findChild<QLabel *>(QStringLiteral("lblInformativeText"))->text());
        // Counted before the reject, so the count includes the box being closed.
        print(QStringLiteral("boxes=%1").arg(visibleBoxes().size()));
        timer->stop();
        box->reject();
    });
    timer->start(50);
}

void watchSoon()
{
    // Posted: the application object may still be under construction here.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &watch, Qt::QueuedConnection);
}
} // namespace

void closeFatalBoxWhenShown(std::function<void()> onShown, std::function<bool()> readyToClose)
{
    g_onShown = std::move(onShown);
    g_readyToClose = std::move(readyToClose);
    if (QCoreApplication::instance())
        watchSoon();
    else
        qAddPreRoutine(&watchSoon);
}

} // namespace kavlo::test
