#include "loggedlines.h"

#include "foundation/logger.h"

#include <algorithm>

namespace kavlo::test {

QStringList loggedLines(const std::function<void()> &act)
{
    const qsizetype before = Logger::getMessages().size();
    const QtMessageHandler previous = qInstallMessageHandler(&Logger::messageHandler);
    act();
    qInstallMessageHandler(previous);
    // Newest first: this run's lines stand before the older ones.
    const QString added = Logger::getMessages().chopped(before);
    QStringList lines = added.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

} // namespace kavlo::test
