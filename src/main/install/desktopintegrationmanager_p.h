#pragma once

#include "foundation/result.h"

#include <QString>

// The platform part of DesktopIntegrationManager.
class DesktopIntegrationManagerPrivate
{
public:
    static QString homeDir();
    // Where install() puts Applications shortcuts (created when missing).
    static QString applicationsTarget();
    // Where removal looks; nothing is created.
    static QString applicationsDir();
    static QString desktopDir();
    // Places a copy of the bundle folder `source` at `target`, which does not exist.
    static Result<> placeBundle(const QString &source, const QString &target);
};
