#pragma once

#include "foundation/result.h"

#include <QString>
#include <QStringList>

// Runs the program with its arguments (never through a shell) and waits for it without a limit.
Result<> runProgram(QString program, QStringList arguments);

// Runs the program like runProgram, but its standard output and error go to the log instead of this
// process's own channels (which may be a protocol, as for the headless installer).
Result<> runProgramCaptured(QString program, QStringList arguments);
