#include "foundation/abstractworker.h"

#include <algorithm>
#include <cmath>

namespace {
// Truncates toward zero. Values beyond the bar's range keep their meaning (below -1: leave the bar;
// above 100: full) but are brought into int range first: a download of unknown size reports large
// negative percentages.
int barPercent(double percent)
{
    if (std::isnan(percent))
        return -2;
    return static_cast<int>(std::clamp(percent, -2.0, 100.0));
}
} // namespace

AbstractWorker::AbstractWorker(QObject *parent)
    : QObject(parent),
      m_progressCallback([this](bool overall, QString text, int pct) { emit progress(overall, text, pct); }),
      m_downloadProgressCallback([this](const QUuid &, const QString &, DownloadManager::State, double percent) {
          emit progress(false, QString(), barPercent(percent));
      })
{ }

void AbstractWorker::confirm(QVariant data)
{
    Q_UNUSED(data);
}
