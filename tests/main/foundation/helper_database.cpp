// Child process for the database tests. "open": opens this thread's connection under the log's message
// handler; the fatal box that a failed opening shows is closed by the watcher.
#include "fatalboxcloser.h"
#include "foundation/database.h"
#include "foundation/logger.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    Logger::installMessageHandler();
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("open")) {
        kavlo::test::closeFatalBoxWhenShown();
        Database::instance();
        std::puts("returned");
        return 0;
    }
    return 2;
}
