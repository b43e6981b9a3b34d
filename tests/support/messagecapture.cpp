/*
 * Captures Qt log messages into one process-wide list guarded by a single mutex, through a handler
 * that the MessageCapture constructor installs and its destructor swaps back out. The handler
 * filters by kind, records, and may pass each message on to the handler installed before it. The
 * query methods copy the list under the lock, so they can be called while other threads still log.
 */
#include "messagecapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace kavlo::test {

namespace {

QMutex g_mutex;
QStringList g_messages;
bool g_active = false;
bool g_warningsOnly = false;
bool g_forward = true;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        // With Kind::Warnings a non-warning message is not recorded, but it is still forwarded
        // below.
        if (!g_warningsOnly || type == QtWarningMsg)
            g_messages.append(text);
        if (g_forward)
            previous = g_previous;
    }
    // Outside the lock: the previous handler may log on its own.
    if (previous)
        previous(type, context, text);
}

} // namespace

MessageCapture::MessageCapture(Kind kind, Forwarding forwarding)
{
    {
        QMutexLocker lock(&g_mutex);
        // A second live instance would take this one's handler as its previous one, so its
        // destructor would reinstall capture.
        if (g_active)
            qFatal("only one MessageCapture may live at a time");
        g_active = true;
        g_messages.clear();
        g_warningsOnly = kind == Kind::Warnings;
        g_forward = forwarding == Forwarding::Forward;
        g_previous = qInstallMessageHandler(capture);
    }
}

MessageCapture::~MessageCapture()
{
    QMutexLocker lock(&g_mutex);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_active = false;
}

QStringList MessageCapture::messages() const
{
    QMutexLocker lock(&g_mutex);
    return g_messages;
}

QString MessageCapture::all() const
{
    return messages().join(QLatin1Char('\n'));
}

bool MessageCapture::isEmpty() const
{
    return messages().isEmpty();
}

int MessageCapture::countStartingWith(const QString &prefix) const
{
    int count = 0;
    for (const QString &message : messages())
        count += message.startsWith(prefix) ? 1 : 0;
    return count;
}

void MessageCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_messages.clear();
}

} // namespace kavlo::test
