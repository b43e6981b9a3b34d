#include "helperapplication.h"

#include <QFileOpenEvent>

int main(int argc, char **argv)
{
    HelperApplication app(argc, argv);
    // The URL a Linux desktop passes as an argument becomes the open event that the bundle would receive;
    // posted now, it arrives before the start-up timer can fire.
    if (const std::optional<QUrl> url = HelperApplication::openUrlArgument(QCoreApplication::arguments()))
        QCoreApplication::postEvent(&app, new QFileOpenEvent(*url));
    return app.exec();
}
