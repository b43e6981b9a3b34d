// Built into the staged bundle beside kavlo2 and beside velto2Nm; prints, one per line, what
// Locations gives from there: dirApp, fileMainApp, fileNmApp, dirConfig.
#include "foundation/locations.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const QString &path :
            { Locations::dirApp(), Locations::fileMainApp(), Locations::fileNmApp(), Locations::dirConfig() })
        std::printf("%s\n", path.toLocal8Bit().constData());
    return 0;
}
