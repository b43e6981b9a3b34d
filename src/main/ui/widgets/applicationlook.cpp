/*
 * Applies the launcher's look once per process, guarded by s_applied, while s_deferred records a
 * request to apply it later through applyDeferred(). beforeApplicationEnds() reads the same
 * s_applied flag to spot a run that never applied the look, and only then makes an empty
 * fontconfig configuration the current one.
 */
#include "ui/widgets/applicationlook.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>
#include <fontconfig/fontconfig.h>

bool ApplicationLook::s_deferred = false;
bool ApplicationLook::s_applied = false;

void ApplicationLook::apply()
{
    if (s_applied)
        return;
    // Set before the work, so any later call returns at once, even when the style sheet failed to
    // load.
    s_applied = true;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pixmaps/Kavlo")));
    QApplication::setDesktopSettingsAware(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFontDatabase::addApplicationFont(QStringLiteral(":/files/SourceSans3-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/files/SourceSans3-Semibold.ttf"));
    QFile sheet(QStringLiteral(":/files/ovr.css"));
    // A missing or unreadable sheet leaves the application without a style sheet; the palette is
    // set either way.
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        sheet.close();
    }
    QPalette palette(QColor(240, 240, 240));
    palette.setBrush(QPalette::Active, QPalette::Highlight, QColor(153, 201, 239, 127));
    palette.setBrush(QPalette::Active, QPalette::HighlightedText, QColor(Qt::black));
    QApplication::setPalette(palette);
}

void ApplicationLook::defer()
{
    s_deferred = true;
}

void ApplicationLook::applyDeferred()
{
    if (s_deferred)
        apply();
}

void ApplicationLook::beforeApplicationEnds()
{
    if (s_applied)
        return;
    FcConfig *empty = FcConfigCreate();
    if (!empty)
        return;
    // The current configuration holds a reference of its own, which the font database releases.
    FcConfigSetCurrent(empty);
    FcConfigDestroy(empty);
}
