#pragma once

#include "descriptor/crypto/memorybio.h"
#include "foundation/result.h"

#include <openssl/err.h>

// A failure of an OpenSSL call: the developer message, a line feed and OpenSSL's queued error lines of this
// thread, trimmed. Leaves the thread's error queue empty.
template <typename T = void> Result<T> failureOpenSsl(const Loc &loc, const QString &devMessage)
{
    MemoryBio bio;
    // Printing into a missing BIO would queue new errors while the queue is being emptied.
    if (bio.handle())
        ERR_print_errors(bio.handle());
    ERR_clear_error();
    const QString text = (devMessage + QLatin1Char('\n') + bio.toLocal8BitString()).trimmed();
    return failure<T>(loc, text);
}
