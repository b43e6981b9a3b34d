#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kavlo::test {

// What the end-to-end tests need to run the built kavlo2 as a user would, each in a HOME of its own.

// The staged kavlo2 of this build.
QString kavlo2Program();

// The configuration folder kavlo2 uses below `home`.
QString kavlo2ConfigDir(const QString &home);

// Every log file the runs in `home` wrote, one after the other.
QString kavlo2Logs(const QString &home);

// This process's environment with HOME at `home`, the Slovak interface and no display or platform of the
// caller's (a run chooses its own).
QProcessEnvironment kavlo2Environment(const QString &home);

} // namespace kavlo::test
