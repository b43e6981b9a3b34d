/*
 * Forwards reports from the stored progress callback as the progress signal; confirm ignores its
 * data.
 */
#include "abstractworker.h"

AbstractWorker::AbstractWorker(QObject *parent)
    : QObject(parent),
      m_progressCallback([this](bool overall, QString text, int pct) { emit progress(overall, text, pct); })
{ }

void AbstractWorker::confirm(QVariant data)
{
    Q_UNUSED(data);
}
