#include "launcherlook.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace kavlo::test {

void applyLauncherLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    for (const char *font : { ":/files/SourceSans3-Regular.ttf", ":/files/SourceSans3-Semibold.ttf" }) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0)
            qFatal("cannot load the font %s", font);
    }
    QFile sheet(QStringLiteral(":/files/ovr.css"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read :/files/ovr.css");
    qApp->setStyleSheet(QString::fromLatin1(sheet.readAll()));
}

} // namespace kavlo::test
