#pragma once

#include <QMetaType>

// The launcher's result codes: the exit status of kavlo2 and, after "KV", the host's answer to a page. The
// numbers are part of the external interface.
enum class KavloExitCode : int {
    Success = 0,
    // Reserved: no path of kavlo2 produces these two.
    JreNotFound = 58,
    ActionNotAvailable = 59,
    NoApplicationAvailable = 60,
    ApplicationCrashed = 61,
    UnknownError = 62,
    CancelledByUser = 63,
    Interrupted = -1,
};

Q_DECLARE_METATYPE(KavloExitCode)
