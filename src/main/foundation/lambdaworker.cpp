/*
 * Runs the stored function on start and keeps an exception from leaving the slot: it is logged,
 * and finished() is emitted if the function had not.
 */
#include "foundation/lambdaworker.h"

#include "foundation/interruptedexception.h"

#include <QDebug>
#include <exception>

LambdaWorker::LambdaWorker(Function function, QObject *parent) : AbstractWorker(parent), m_function(std::move(function))
{
    // Direct: the flag is set during the emit itself, so start() can read it as soon as the
    // function throws.
    connect(
            this, &AbstractWorker::finished, this, [this] { m_finishedEmitted = true; }, Qt::DirectConnection);
}

void LambdaWorker::start(QVariant data)
{
    // Reset per run, or an earlier run's finished() would suppress this one's.
    m_finishedEmitted = false;
    if (!m_function) {
        qWarning() << "Worker started without a function";
        emit finished(QVariant());
        return;
    }
    QString escaped;
    try {
        m_function(this, data);
        return;
    } catch (const InterruptedException &) {
        escaped = QStringLiteral("InterruptedException");
    } catch (const std::exception &e) {
        escaped = QStringLiteral("exception: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        escaped = QStringLiteral("unknown exception");
    }
    qWarning().noquote() << "Worker function ended by an uncaught" << escaped;
    if (!m_finishedEmitted)
        emit finished(QVariant());
}
